#include "OoxmlPackage.h"

#include "DurableFile.h"
#include "RunError.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace veldar {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw RunError(kErrDocument, "OoxmlPackage", what); }

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

// Creates an empty file of a fresh name in `dir` (mode 0666 less the umask, as for any new file).
fs::path CreateTempBeside(const fs::path& target)
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target.parent_path() /
                             ("." + target.filename().string() + "." + std::to_string(rd() % 1000000) + ".tmp");
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) break;
    }
    Fail("Cannot create a temporary file beside " + target.string());
}

} // namespace

OoxmlPackage OoxmlPackage::load(const fs::path& file)
{
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(file.c_str(), ZIP_RDONLY, &err));
    if (!z) Fail("Cannot open " + file.string() + " as an Office Open XML file");

    OoxmlPackage pkg;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) Fail("Damaged zip: " + file.string());
        std::string name = st.name;
        if (name.empty() || name.back() == '/') continue;
        zip_file_t* f = zip_fopen_index(z.get(), i, 0);
        if (!f) Fail("Cannot read part " + name + " of " + file.string());
        std::string data;
        char buf[65536];
        zip_int64_t got;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(got));
        zip_fclose(f);
        if (got < 0) Fail("Cannot read part " + name + " of " + file.string());
        pkg.parts_.emplace_back(std::move(name), std::move(data));
    }
    return pkg;
}

bool OoxmlPackage::has(const std::string& name) const
{
    return std::any_of(parts_.begin(), parts_.end(), [&](const auto& p) { return p.first == name; });
}

const std::string& OoxmlPackage::part(const std::string& name) const
{
    for (const auto& p : parts_)
        if (p.first == name) return p.second;
    Fail("The document has no part " + name);
}

void OoxmlPackage::setPart(const std::string& name, std::string data)
{
    for (auto& p : parts_)
        if (p.first == name) {
            p.second = std::move(data);
            return;
        }
    parts_.emplace_back(name, std::move(data));
}

void OoxmlPackage::removePart(const std::string& name)
{
    std::erase_if(parts_, [&](const auto& p) { return p.first == name; });
}

std::vector<std::string> OoxmlPackage::names() const
{
    std::vector<std::string> out;
    out.reserve(parts_.size());
    for (const auto& p : parts_) out.push_back(p.first);
    return out;
}

void OoxmlPackage::save(const fs::path& target) const
{
    const fs::path temp = CreateTempBeside(target);
    struct stat st{};
    ::stat(temp.c_str(), &st);
    try {
        int err = 0;
        zip_t* z = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z) Fail("Cannot write " + temp.string());
        std::unique_ptr<zip_t, ZipCloser> guard(z);
        for (const auto& [name, data] : parts_) {
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            if (!src) Fail("Cannot write " + target.string());
            if (zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
                zip_source_free(src);
                Fail("Cannot write " + target.string() + ": " + zip_strerror(z));
            }
        }
        if (zip_close(guard.get()) != 0) Fail("Cannot write " + target.string() + ": " + zip_strerror(guard.get()));
        guard.release();
        // The zip library replaces the file it writes; give it back the mode a new file gets.
        ::chmod(temp.c_str(), st.st_mode & 07777);
        SyncFile(temp);
        std::error_code ec;
        fs::rename(temp, target, ec);
        if (ec) Fail("Cannot write " + target.string() + ": " + ec.message());
        SyncFolder(target.parent_path());
    } catch (...) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
}

} // namespace veldar
