#pragma once
// The process-wide values start-up sets once and every part of the program reads.

#include <string>

namespace zendpost {

class AutoRunEvent;

struct ProcessValues {
    bool bDebug = false;
    bool bZel = false;
    std::string strCommandLine;
    std::string strAppPath;
    std::string strDataDir;
    std::string strIniFile;
    std::string strLogFile;
    std::string strErrorLogFile;
    std::string strTraceFile;
    std::string strProcFile;
    std::string strFtpTmpDir;
    std::string strDebugDir;
    std::string strMailTmpDir;
    AutoRunEvent* hAutoRunEvent = nullptr; // owned by start-up

    // Sets every path from the working directory, as start-up does.
    void setDataDir(const std::string& dataDir)
    {
        strDataDir = dataDir;
        strIniFile = dataDir + "/QLX_MAIL.Ini";
        strLogFile = dataDir + "/Zendpost_Log.csv";
        strErrorLogFile = dataDir + "/Zendpost_LogE.csv";
        strTraceFile = dataDir + "/Zendpost_trace.txt";
        strProcFile = dataDir + "/Zendpost_Proc.dat";
        strFtpTmpDir = dataDir + "/FTP_TMP";
        strDebugDir = dataDir + "/DEBUG";
        strMailTmpDir = dataDir + "/MAIL_TMP";
    }
};

// The one set of process-wide values.
inline ProcessValues& Process()
{
    static ProcessValues values;
    return values;
}

} // namespace zendpost
