#pragma once
// The local side of the FTP procedure: the staging folder FTP_TMP. The files of an item to
// send are put into it (linked, cloned or copied, or zipped into one archive); what was
// retrieved is delivered from it into the item's folder (unpacked when asked); old files are
// swept away. The file work runs beside the event loop: each call starts it or looks whether
// it is done, and the machine is woken when it ends.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace veldar {
class StateMchn;
}

namespace zendpost {

class BulkJob;
class EngineContext;
class Zendpost_Props;
struct OpdrachtItem;

class FtpStaging {
public:
    FtpStaging();
    ~FtpStaging();
    FtpStaging(const FtpStaging&) = delete;
    FtpStaging& operator=(const FtpStaging&) = delete;

    // Cancels the jobs of an earlier item, which must not work in the staging folder of this
    // one; true once none runs any more (their end wakes the machine).
    bool Settle();
    // An empty staging folder for a new item: its old files are moved aside at once and
    // removed beside the event loop.
    void Prepare();

    // Staging of the files to send for the step known by `key` (item and attempt).
    bool PackStartedFor(const std::string& key) const;
    void StartPack(const std::string& key, const OpdrachtItem& item, const Zendpost_Props& props,
                   veldar::StateMchn* machine);
    bool Packing() const;
    // The local paths staged, each followed by ";"; rethrows the job's error.
    std::string TakePack();
    // Gives each staged file the name `freeName` picks for it among all the staged names; the
    // error of the first rename that failed, the files after it then left as they are.
    using FreeName = std::function<std::string(const std::string& name, const std::vector<std::string>& staged)>;
    std::error_code RenameToFreeNames(const FreeName& freeName);

    // Delivers the staged file of the element known by `key` (item, attempt, element) beside
    // the event loop: false while that runs, true once it is done or when `entry` names no
    // file. What it delivered is added to the item's files; a failure goes to `failed`.
    using Failure = std::function<void(const std::exception&)>;
    bool Deliver(const std::string& key, const std::string& entry, OpdrachtItem& item, const EngineContext& frmMain,
                 veldar::StateMchn* machine, const Failure& failed);
    // The same on the calling thread; throws on failure.
    void DeliverNow(OpdrachtItem& item, const EngineContext& frmMain);
    // After a failed delivery: the staged files are kept in the DEBUG folder for inspection
    // and the staging folder is emptied for the next file.
    void KeepForInspection();

    // A name the local file system can hold as one file: no control characters, within its
    // length limit.
    static bool UsableLocalName(const std::string& name);

private:
    // Zipping or copying of the files to send.
    std::unique_ptr<BulkJob> pack_;
    // Unpacking and copying a retrieved file into its folder.
    std::unique_ptr<BulkJob> deliver_;
    // The delivery taken last (item, attempt, element).
    std::string strDeliveredKey_;
    // Removes the staging folder's old files, moved aside by Prepare.
    std::unique_ptr<BulkJob> sweep_;
};

} // namespace zendpost
