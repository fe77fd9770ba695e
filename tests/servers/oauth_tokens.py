"""The OAuth2 access tokens the test peers accept: a file of "user<TAB>token" lines that the
tests append to, read anew on every log-on."""


def token_users(path):
    """The token file as {token: user}; empty when there is none yet."""
    users = {}
    try:
        with open(path) as f:
            for line in f:
                user, _, token = line.rstrip("\n").partition("\t")
                if token:
                    users[token] = user
    except FileNotFoundError:
        pass
    return users
