#pragma once
// The run log: a Windows-1252 text file with CR LF line ends, named after the day of the
// initialisation, holding the parameters, the schedule and one record per simulated hour.
//
// Every piece (the header, a record) is one write on a descriptor opened for it, without
// following links and only onto a regular file, so that a record is on disk as soon as it is
// written, others may read the file during a run, and a file swapped for a link mid-run is left
// alone. A run holds an advisory lock (flock) on its log, so that two runs never share one.
// Write failures are silent to the model; the batch tool reads the count at the end.
//
// The model reports to it as its CRunReport: attached to a model, the log chooses its file at
// each Initialize, writes the header and then one record per simulated hour.

#include "model/RunReport.h"

#include <string>
#include <sys/types.h>
#include <vector>

class CRunLog final : public CRunReport {
  public:
    CRunLog(); // the dated name in DefaultLogDirectory()
    ~CRunLog() override; // releases the lock
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Where the next BeginRun puts the log: `path` when it is set, else the dated name in
    // SetDirectory's directory (which ends with '/'; empty for the current directory).
    void SetFile(const std::string& path) { m_file = path; }
    void SetDirectory(const std::string& directory) { m_directory = directory; }

    // The model's report: BeginRun prepares the file (Prepare, with today's date), RunHeader
    // and HourlyRecord write the header and a record.
    void BeginRun(const std::vector<std::string>& inputs) override;
    void RunHeader(const CRunHeader& header) override;
    void HourlyRecord(const CHourRecord& record) override;

    // Chooses the file and makes it empty, holding its lock: `fixedPath` when it is set, else
    // HypoFile<date>.log in `directory` (which ends with '/'), or the first of
    // HypoFile<date>-2.log, -3 ... that no other run holds. Only a regular file that is none of
    // `keep` (the run's inputs and other outputs) is ever emptied. False, with a French reason in
    // Error(), when no file may be used; the log then writes nothing.
    bool Prepare(const std::string& fixedPath, const std::string& directory, const std::string& date,
                 const std::vector<std::string>& keep);

    // The header: the parameters (those of the study beyond the original nine lines when they
    // are not the defaults) and the schedule, then the column titles.
    void WriteHeader(const CRunHeader& header);
    // Appends `line` and CR LF.
    void AppendLine(std::string line);

    const std::string& Path() const { return m_path; }
    // 1 for the plain dated name or a fixed path, n for HypoFile<date>-n.log.
    int Number() const { return m_number; }
    const std::string& Error() const { return m_error; }
    bool HeaderLost() const { return m_headerLost; }
    long long LostRecords() const { return m_lostRecords; }
    // The system's reason for the last failed write.
    const std::string& LastWriteError() const { return m_lastWriteError; }

  private:
    enum class CTake { Taken, InUse, Refused };
    CTake Take(const std::string& path, const std::vector<std::string>& keep);
    bool Append(const std::string& text);
    void Release();

    std::string m_file;
    std::string m_directory;
    std::string m_path;
    int m_number = 1;
    std::string m_error;
    int m_lockFd = -1; // the descriptor that holds the lock on the current file
    dev_t m_lockDevice = 0;
    ino_t m_lockInode = 0;
    bool m_headerLost = false;
    long long m_lostRecords = 0;
    std::string m_lastWriteError;
};
