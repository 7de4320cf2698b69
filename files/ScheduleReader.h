#pragma once
// Reads a schedule file into rows, and says what went wrong when it cannot: the file cannot be
// opened, or a line (counted from 1) is not a row the model can run.

#include "files/LineReader.h"
#include "files/ScheduleRow.h"

#include <string>
#include <vector>

class CSoilModel;

enum class CScheduleFault {
    None,
    CannotOpen,  // a missing file, a directory, a pipe, a device, no permission
    BadLine,     // not a comment and not three numbers
    OutOfBounds, // three numbers, one beyond what a run can carry
    EndOfFile,   // the file ends before a row whose third value is 999
};

class CScheduleReader {
  public:
    // Opens the file; false (CannotOpen) when it is not a regular file that can be read.
    bool Open(const std::string& path);
    // Reads the opened file up to and including the first data row whose third value is 999;
    // false at the first line that is not a comment or an acceptable row. Rows() then holds the
    // rows before that line.
    bool ReadRows();

    const std::vector<CScheduleRow>& Rows() const { return m_rows; }
    std::vector<CScheduleRow> TakeRows() { return std::move(m_rows); }
    CScheduleFault Fault() const { return m_fault; }
    // The number of the line at fault, from 1; for EndOfFile, one past the file's last line.
    int FaultLine() const { return m_faultLine; }
    CRowBound FaultBound() const { return m_faultBound; }
    // The person's explanation of a fault of ReadRows, in French, to follow the structure
    // message: " (ligne 3 : ...)"; empty when there was none.
    std::string FaultDetail() const;

  private:
    bool Fail(CScheduleFault fault, int line, CRowBound bound = CRowBound::None);

    CInputFile m_file;
    std::vector<CScheduleRow> m_rows;
    CScheduleFault m_fault = CScheduleFault::None;
    int m_faultLine = 0;
    CRowBound m_faultBound = CRowBound::None;
};

// The model's schedule from its file, m_schedulePath, with the messages the window and the batch
// tool show through the model's prompts. A successful load replaces the rows (ReplaceSchedule);
// a failed one leaves them as they were and puts why in `faultDetail`, to follow the structure
// message (" (ligne 3 : ...)"), empty for a file that could not be opened.
bool LoadSchedule(CSoilModel& model, std::string* faultDetail = nullptr);
// Asks the person for the schedule file; the model's m_schedulePath stays when they cancel.
void ChooseScheduleFile(CSoilModel& model);
// The load command: choose, load, and tell the person when the load failed.
bool LoadScheduleCommand(CSoilModel& model);
