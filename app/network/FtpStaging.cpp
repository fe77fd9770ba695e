#include "FtpStaging.h"

#include "BulkJob.h"
#include "CopyToFolder.h"
#include "NetFiles.h"
#include "NetProcedure.h"
#include "commands/OpdrachtRecords.h"
#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "network/transfer/Zipper.h"
#include "log/LogMessages.h"

#include "RunError.h"
#include "StateMchn.h"
#include "StringUtil.h"
#include "WinPath.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zendpost {

namespace {

std::string Extension(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

fs::path StagingFolder()
{
    return fs::path(Process().strFtpTmpDir);
}

// The staging folder's files by name, sorted. Links to files count as files here.
std::vector<std::string> StagedFiles(const fs::path& staging)
{
    return FileNamesIn(staging, FileLinks::Include);
}

void EmptyStaging(const fs::path& staging)
{
    RemoveFilesIn(staging, FileLinks::Include);
}

// Where the staging folder's old files wait for their removal: beside it, on the same file
// system, so that moving them there is a rename.
fs::path SweepFolder()
{
    return StagingFolder().parent_path() / ".FTP_TMP.old";
}

// The staging folder emptied at once by moving its files aside; returns false when that is
// not possible (the files were then removed here). Freeing a file of a gigabyte takes the
// file system a noticeable moment, which the event loop's thread should not wait for.
bool MoveAsideForRemoval(const fs::path& staging)
{
    const fs::path aside = SweepFolder();
    std::error_code ec;
    fs::create_directories(aside, ec);
    if (ec) {
        EmptyStaging(staging);
        return false;
    }
    for (const auto& name : StagedFiles(staging)) {
        // A unique name: a file of the same name may still wait there from an earlier item.
        const fs::path target = aside / (std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                                         "-" + name);
        fs::rename(staging / name, target, ec);
        if (ec) fs::remove(staging / name);
    }
    return true;
}

// The file to send under its name in the staging folder without copying it where the file
// system allows: a second link to it, else a copy that shares its blocks (reflink), else a
// copy. Nothing writes to a staged file, so the source is never touched.
void StageForUpload(const fs::path& source, const fs::path& staged)
{
    std::error_code ec;
    fs::remove(staged, ec);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, staged.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
        const int out = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool cloned = out >= 0 && ::ioctl(out, FICLONE, in) == 0;
        if (out >= 0) ::close(out);
        ::close(in);
        if (cloned) return;
        fs::remove(staged, ec);
    }
    fs::copy_file(source, staged, fs::copy_options::overwrite_existing);
}

// Everything a delivery needs, taken on the machine's thread: the work itself runs beside it.
struct DeliveryPlan {
    fs::path staging;
    std::string strStaging; // as the archiver is given it
    std::string locatie;
    bool unzip = false;
    bool overwriteAll = false;     // every file replaces one of its name
    bool overwriteUnzipped = false; // the files of an archive replace one of their name
    std::string password;
    std::string encryption;
    std::uint64_t unpackLimit = 0;
};

bool IsZipName(const std::string& name)
{
    return veldar::ToUpper(Extension(name)) == "ZIP";
}

DeliveryPlan PlanDelivery(const OpdrachtItem& item, const EngineContext& frmMain)
{
    DeliveryPlan plan;
    plan.staging = StagingFolder();
    plan.strStaging = Process().strFtpTmpDir;
    plan.locatie = item.locatie.value_or("");
    plan.unzip = item.unzip == MailZip::Ja;
    plan.overwriteUnzipped = item.overschrijven == OpdrOverschrijven::Ja;
    plan.overwriteAll = item.overschrijven == OpdrOverschrijven::Ja || item.overschrijven == OpdrOverschrijven::Overslaan;
    plan.password = item.zip_pass.value_or("");
    plan.encryption = frmMain.OProps.strZipEncryption;
    plan.unpackLimit = static_cast<std::uint64_t>(frmMain.OProps.iMaxUnpackMB) * 1024 * 1024;
    if (plan.unzip) {
        for (const auto& name : StagedFiles(plan.staging))
            if (IsZipName(name))
                LogLine("Unzip: " + (plan.staging / name).string() + " into: " + plan.strStaging, lvlserious, false);
    }
    return plan;
}

// Unpacks and moves what the staging folder holds into the item's folder and empties the
// staging folder; returns the paths written, each followed by ";". Logs nothing.
std::string DeliverStaged(const DeliveryPlan& plan)
{
    std::string bestanden;
    const auto deliver = [&](const std::string& name, bool bOverschrijven) {
        const std::string written = Verplaats_Naar_Map((plan.staging / name).string(), plan.locatie, bOverschrijven);
        if (!written.empty()) bestanden += written + ";";
    };
    if (plan.unzip) {
        for (const auto& name : StagedFiles(plan.staging)) {
            if (!IsZipName(name)) continue;
            Zipper zip(plan.encryption);
            zip.SetUnpackLimit(plan.unpackLimit);
            if (!zip.Uncompress((plan.staging / name).string(), plan.strStaging + "/", false, plan.password, true))
                throw veldar::RunError(veldar::kErrPathFileAccess, "ZipLite1", zip.LastError());
        }
        // What was not an archive goes as it came, beside what the archives held.
        for (const auto& name : StagedFiles(plan.staging)) {
            if (IsZipName(name)) continue;
            deliver(name, plan.overwriteUnzipped);
            fs::remove(plan.staging / name);
        }
    } else {
        for (const auto& name : StagedFiles(plan.staging)) deliver(name, plan.overwriteAll);
    }
    EmptyStaging(plan.staging);
    return bestanden;
}

// Wakes the machine when a job of this folder has ended.
std::unique_ptr<BulkJob> WakingJob(veldar::StateMchn* machine)
{
    return std::make_unique<BulkJob>([machine = QPointer<veldar::StateMchn>(machine)] {
        if (machine) machine->WakeUp();
    });
}

} // namespace

FtpStaging::FtpStaging() = default;
FtpStaging::~FtpStaging() = default;

bool FtpStaging::UsableLocalName(const std::string& name)
{
    if (name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}


bool FtpStaging::Settle()
{
    if (pack_) pack_->Forget();
    if (deliver_) deliver_->Forget();
    return !(pack_ && pack_->Running()) && !(deliver_ && deliver_->Running());
}

void FtpStaging::Prepare()
{
    const fs::path staging = StagingFolder();
    fs::create_directories(staging);
    if (MoveAsideForRemoval(staging)) {
        if (!sweep_) sweep_ = std::make_unique<BulkJob>([] {});
        if (!sweep_->Running()) {
            sweep_->Start("sweep", [aside = SweepFolder()] {
                std::error_code ec;
                for (fs::directory_iterator it(aside, ec), end; !ec && it != end; it.increment(ec)) {
                    std::error_code removeError;
                    fs::remove_all(it->path(), removeError);
                }
                return std::string();
            });
        }
    }
    strDeliveredKey_.clear();
}

bool FtpStaging::PackStartedFor(const std::string& key) const
{
    return pack_ && pack_->StartedFor(key);
}

void FtpStaging::StartPack(const std::string& key, const OpdrachtItem& item, const Zendpost_Props& props,
                           veldar::StateMchn* machine)
{
    if (!pack_) pack_ = WakingJob(machine);
    const std::string bestand = item.bestand.value_or("");
    const fs::path staging = StagingFolder();
    if (item.zip == MailZip::Ja) {
        std::string archive = veldar::WinPath::bareFileName(veldar::Trim(item.zipfile.value_or("")));
        if (archive.empty()) archive = "data.zip";
        const std::string password = item.zip_pass.value_or("");
        const bool withPassword = !veldar::Trim(password).empty();
        pack_->Start(key, [encryption = props.strZipEncryption, source = NetMachine_AbsoluteSpec(bestand, props),
                           target = (staging / archive).string(), password = withPassword ? password : std::string(),
                           withPassword] {
            Zipper zip(encryption);
            if (!zip.Compress(source, target, false, false, password, withPassword ? 1 : 0))
                throw veldar::RunError(veldar::kErrPathFileAccess, "ZipLite1", zip.LastError());
            return std::string();
        });
    } else if (!veldar::Trim(bestand).empty()) {
        pack_->Start(key, [matches = NetMachine_ListFiles(bestand, props), staging] {
            std::string bestanden;
            for (const auto& name : matches.names) {
                StageForUpload(matches.FullPath(name), staging / name);
                bestanden += matches.FullText(name) + ";";
            }
            return bestanden;
        });
    } else {
        pack_->Start(key, [] { return std::string(); });
    }
}

bool FtpStaging::Packing() const
{
    return pack_ && pack_->Running();
}

std::string FtpStaging::TakePack()
{
    return pack_ ? pack_->Take() : std::string();
}

std::error_code FtpStaging::RenameToFreeNames(const FreeName& freeName)
{
    const fs::path staging = StagingFolder();
    const std::vector<std::string> staged = StagedFiles(staging);
    for (const auto& name : staged) {
        const std::string candidate = freeName(name, staged);
        if (candidate == name) continue;
        std::error_code ec;
        fs::rename(staging / name, staging / candidate, ec);
        if (ec) return ec;
    }
    return {};
}

bool FtpStaging::Deliver(const std::string& key, const std::string& entry, OpdrachtItem& item,
                         const EngineContext& frmMain, veldar::StateMchn* machine, const Failure& failed)
{
    if (strDeliveredKey_ == key) return true;
    if (!deliver_) deliver_ = WakingJob(machine);
    if (!deliver_->StartedFor(key)) {
        if (veldar::Trim(entry).empty()) {
            strDeliveredKey_ = key;
            return true;
        }
        try {
            // Unpacking and copying with its flush to disk can take seconds for a large file.
            deliver_->Start(key, [plan = PlanDelivery(item, frmMain)] { return DeliverStaged(plan); });
        } catch (const std::exception& e) {
            strDeliveredKey_ = key;
            failed(e);
            return true;
        }
        return false;
    }
    if (deliver_->Running()) return false;
    strDeliveredKey_ = key;
    try {
        item.bestanden = item.bestanden.value_or("") + deliver_->Take();
    } catch (const std::exception& e) {
        failed(e);
    }
    return true;
}

void FtpStaging::DeliverNow(OpdrachtItem& item, const EngineContext& frmMain)
{
    item.bestanden = item.bestanden.value_or("") + DeliverStaged(PlanDelivery(item, frmMain));
}

void FtpStaging::KeepForInspection()
{
    const fs::path staging = StagingFolder();
    try {
        fs::create_directories(Process().strDebugDir);
        for (const auto& name : StagedFiles(staging)) {
            Kopieer_Naar_Map((staging / name).string(), Process().strDebugDir, false);
            std::error_code ec;
            fs::remove(staging / name, ec);
        }
    } catch (const std::exception& debugError) {
        LogTrappedError(debugError, "NetMachine_FTP_VerwerkFile");
        std::error_code ec;
        for (const auto& name : StagedFiles(staging)) fs::remove(staging / name, ec);
    }
}

} // namespace zendpost
