#pragma once
// A file received from outside (mail attachment, zip member) is written under a hidden
// temporary name in its target folder and only given its real name once complete. Publishing
// by rename never follows a link planted under the target name, never clobbers an existing
// file unless asked to, and a failed transfer leaves no half-written file behind.

#include <filesystem>
#include <string>

namespace zendpost {

class StagedFile {
public:
    // Creates the temporary file in `folder`; check ok() before use.
    explicit StagedFile(const std::filesystem::path& folder);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Owned by this object; closed by publish() or the destructor.
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }
    // The system's error number behind error(), 0 when there is none.
    int errorNumber() const { return errno_; }

    // Gives the file the name `name` (a bare file name) in the folder. With `overwrite` an
    // existing file of that name is replaced; without it the first free name of name(1).ext,
    // name(2).ext ... (veldar::NumberedName) is taken. Returns the name used, "" on failure (see error()).
    std::string publish(const std::string& name, bool overwrite);
    // Ends the writing early (publish later); false with error() set when the data did not
    // make it into the file.
    bool close() { return closeFile(); }

    // A complete file elsewhere on the same file system given its name in `folder` by the
    // rules of publish, by renaming it there. Returns the name used; "" with `error` set when
    // it failed, `crossDevice` telling that the file is on another file system (nothing moved).
    static std::string moveInto(const std::filesystem::path& file, const std::filesystem::path& folder,
                                const std::string& name, bool overwrite, std::string& error, bool& crossDevice);

private:
    bool closeFile();
    // The naming part of publish, for any file already in its final form.
    static std::string renameInto(const std::filesystem::path& from, const std::filesystem::path& folder,
                                  const std::string& name, bool overwrite, std::string& error, int& lastErrno);

    std::filesystem::path folder_;
    std::filesystem::path temp_;
    std::string error_;
    int errno_ = 0;
    int fd_ = -1;
};

} // namespace zendpost
