// Helpers for the Windows build's tests: temporary folders, files, and programs run to
// their end with their output.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "command.h"
#include "command_support.h"

namespace ruvo::test {

// A fresh folder in the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "\\" + std::string(name); }

  private:
    std::string path_;
};

void write_file_text(const std::string& path, std::string_view bytes);
std::string read_file_text(const std::string& path);
bool exists(const std::string& path);

// The folder the test runner was started from; the programs it starts lie there too.
std::string program_folder();

struct Finished {
    DWORD exit_code = 0;
    std::string output;  // standard output, whole
};

// Runs a program with the arguments (each quoted for the system's command-line rules)
// and no standard input, and waits for it to end; none when it has not ended within
// the time, in which case it is ended.
std::optional<Finished> run_program(const std::string& program,
                                    const std::vector<std::string>& args, DWORD wait_ms = 20000);

// Whether `ready` comes true within the time, asked again every 20 ms.
bool eventually(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The message box that process `pid` shows with `caption`: its window and its text;
// none while it shows none.
struct FoundBox {
    HWND window = nullptr;
    std::string text;
};
std::optional<FoundBox> message_box_of(DWORD pid, std::wstring_view caption);

// One environment variable for the life of the object (the system's own block, which the
// programs started meanwhile inherit), put back as it was after.
class ScopedVar {
  public:
    ScopedVar(const char* name, const std::string& value);
    ~ScopedVar();
    ScopedVar(const ScopedVar&) = delete;
    ScopedVar& operator=(const ScopedVar&) = delete;

  private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

}  // namespace ruvo::test
