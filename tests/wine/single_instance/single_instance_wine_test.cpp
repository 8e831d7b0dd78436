// SPDX-License-Identifier: MIT
// Real copies of a Windows program built on the single-instance guard (see
// activation_app.cpp), started, raced and hung under Wine; and a hand-made
// running copy (the mutex and the activation window made here, by name) that
// checks the objects and the request format from outside.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/activation_payload.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// These three names are the identifier set in activation_app.cpp followed by -sim, -sic and -siw.
// They are written out so that a change of name in the program makes the tests fail.
constexpr wchar_t mutex_name[] = L"dz.kasbelo.store-sim";
constexpr wchar_t activation_class[] = L"dz.kasbelo.store-sic";
constexpr wchar_t activation_title[] = L"dz.kasbelo.store-siw";
constexpr wchar_t main_window_class[] = L"kasbelo-test-main";

std::string utf8(const std::wstring& text) {
  // Copies unit by unit, which keeps surrogate pairs whole because a Windows wchar_t is one UTF-16
  // unit.
  return platform::utf8_from_utf16_lossy(std::u16string(text.begin(), text.end()));
}

std::wstring here() {
  wchar_t path[MAX_PATH];
  const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, size);
  // The result has no trailing backslash: C:\t\test.exe gives C:\t. The program under test is
  // expected in the same folder.
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring app_path() { return here() + L"\\si_activation_app.exe"; }

// The condition is tested at least once, even with a deadline of zero, and then about every 20 ms.
// Callers also use it to fill in variables, which hold what the last test of the condition found.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto until = clock_type::now() + deadline;
  while (!condition()) {
    if (clock_type::now() >= until) return false;
    Sleep(20);
  }
  return true;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument has to be quoted, or it would vanish from the command line. Without spaces,
  // tabs or quotes, backslashes need no escaping.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are counted until the next character is
    // known. One backslash before a quote becomes 1 * 2 + 1 = 3 backslashes and then the quote;
    // one before a letter stays one.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A copy of the program, ended when the test is done with it.
class copy {
 public:
  copy(const std::vector<std::wstring>& arguments,
       const std::vector<std::pair<std::wstring, std::wstring>>& environment,
       const std::wstring& directory = L"") {
    std::wstring command = quoted(app_path());
    for (const auto& a : arguments) command += L" " + quoted(a);
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
      // The block is a row of NUL-ended strings closed by an empty one, so each is copied with its
      // own NUL.
      for (const wchar_t* s = strings; *s; s += wcslen(s) + 1) block.append(s, wcslen(s) + 1);
      FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : environment) block += name + L"=" + value + L'\0';
    // This extra NUL ends the whole block, as in A=1, NUL, B=2, NUL, NUL.
    block += L'\0';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The flag is needed because the block is UTF-16. The command must be a writable buffer, hence
    // data() on a non-const string. An empty directory lets the copy inherit the test's current
    // one, which a later test relies on.
    m_started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, block.data(),
                               directory.empty() ? nullptr : directory.c_str(), &startup, &m_info);
  }
  // The object owns two handles and a process, so a duplicate would end and close them twice.
  copy(const copy&) = delete;
  ~copy() {
    if (!m_started) return;
    if (running()) {
      TerminateProcess(m_info.hProcess, 137);
      // Termination is not immediate; waiting lets the process release its mutex and windows
      // before the next test looks for them.
      WaitForSingleObject(m_info.hProcess, 10000);
    }
    CloseHandle(m_info.hThread);
    CloseHandle(m_info.hProcess);
  }

  bool started() const { return m_started; }
  // This is 0 when the start failed, and main_windows takes 0 to mean any process, so check
  // started() first.
  DWORD pid() const { return m_info.dwProcessId; }
  HANDLE handle() const { return m_info.hProcess; }
  // A wait of zero only looks: a timeout means the process has not ended. A copy that never
  // started has a null handle, the wait fails, and this returns false.
  bool running() const { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code once the copy has ended, nullopt when the deadline passed first.
  std::optional<DWORD> wait(std::chrono::milliseconds deadline) const {
    if (WaitForSingleObject(m_info.hProcess, static_cast<DWORD>(deadline.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_info.hProcess, &code);
    return code;
  }

 private:
  bool m_started = false;
  PROCESS_INFORMATION m_info{};
};

// Lists the top-level main windows of one process, or of all processes when pid is 0.
std::vector<HWND> main_windows(DWORD pid = 0) {
  struct search {
    DWORD pid;
    std::vector<HWND> found;
  } s{pid, {}};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (std::wstring(name) == main_window_class && (wanted->pid == 0 || wanted->pid == owner)) {
          wanted->found.push_back(w);
        }
        // TRUE keeps the enumeration going; FALSE would stop it at the first match.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND activation_window() { return FindWindowW(activation_class, activation_title); }

// A file that does not exist reads as an empty string, which is how the tests see that nothing has
// been recorded.
std::string read_bytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class single_instance_wine : public ::testing::Test {
 protected:
  void SetUp() override {
    // What an earlier test's copies held goes with them.
    ASSERT_TRUE(eventually(
        [] {
          HANDLE left = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name);
          // Closed at once, because an open handle here would itself keep the mutex alive and the
          // wait would never succeed.
          if (left) CloseHandle(left);
          return !left && !activation_window();
        },
        10s));
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The process id and the serial number give each test its own file. The program appends, so a
    // leftover with the same name is deleted as well.
    m_record = std::wstring(folder) + L"kasbelo-record-" + std::to_wstring(GetCurrentProcessId()) +
               L"-" + std::to_wstring(++s_serial) + L".txt";
    DeleteFileW(m_record.c_str());
  }
  void TearDown() override { DeleteFileW(m_record.c_str()); }

  // A running copy with its main window up.
  std::unique_ptr<copy> first_copy(bool minimized, HWND& main) {
    std::vector<std::pair<std::wstring, std::wstring>> environment{
        {L"KASBELO_TEST_RECORD", m_record}};
    if (minimized) environment.push_back({L"KASBELO_TEST_SHOW", L"minimized"});
    auto first = std::make_unique<copy>(std::vector<std::wstring>{}, environment);
    EXPECT_TRUE(first->started());
    // Waits for both windows, since the tests need the activation window as well as the main one.
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value;
    // callers assert on main, which is null when no main window was found.
    EXPECT_TRUE(eventually(
        [&] {
          auto found = main_windows(first->pid());
          main = found.empty() ? nullptr : found[0];
          return main && activation_window();
        },
        30s));
    return first;
  }

  std::wstring m_record;
  // Static because googletest makes a new fixture object for each test.
  static inline int s_serial = 0;
};

TEST_F(single_instance_wine,
       a_second_launch_restores_the_minimized_window_and_hands_over_its_launch) {
  HWND main = nullptr;
  auto first = first_copy(true, main);
  ASSERT_TRUE(main);
  // Without this, the later check that the window is no longer minimized would prove nothing.
  ASSERT_TRUE(IsIconic(main));

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring directory =
      std::wstring(temp) + L"\u0643\u0627\u0633\u0628\u064A\u0644\u0648 \u00E9";
  CreateDirectoryW(directory.c_str(), nullptr);
  // Covers a plain argument, one with a space, an empty one, and one with Arabic letters and a
  // backslash before a quote.
  const std::vector<std::wstring> arguments{L"--open", L"a b", L"", L"\u0645\u0644\u0641\\\"x"};
  copy second(arguments, {}, directory);
  // Well inside the 10 s a second copy would wait for a running copy that does not answer.
  EXPECT_EQ(second.wait(9s), 0u);

  EXPECT_FALSE(IsIconic(main));
  EXPECT_EQ(GetForegroundWindow(), main);
  // The program's own path is expected as the first argument, ahead of the four given above.
  std::string expected = "directory: " + utf8(directory) + "\nargument: " + utf8(app_path()) + "\n";
  for (const auto& a : arguments) expected += "argument: " + utf8(a) + "\n";
  EXPECT_EQ(read_bytes(m_record), expected + "end\n");
  EXPECT_TRUE(first->running());
  // Counted over all processes, so a main window opened by any other copy would show up here.
  EXPECT_EQ(main_windows().size(), 1u);
  RemoveDirectoryW(directory.c_str());
}

TEST_F(single_instance_wine, of_twenty_copies_started_together_one_runs_and_the_others_exit_0) {
  std::vector<std::unique_ptr<copy>> copies;
  for (int i = 0; i < 20; ++i) {
    copies.push_back(
        std::make_unique<copy>(std::vector<std::wstring>{L"--copy", std::to_wstring(i)},
                               std::vector<std::pair<std::wstring, std::wstring>>{}));
  }
  std::vector<copy*> running;
  ASSERT_TRUE(eventually(
      [&] {
        running.clear();
        for (auto& c : copies) {
          if (c->running()) running.push_back(c.get());
        }
        // Zero also ends the wait, so that a run in which no copy survives fails at the next check
        // instead of using up the 90 s.
        return running.size() <= 1;
      },
      90s))
      << running.size() << " copies still run";
  ASSERT_EQ(running.size(), 1u);
  for (auto& c : copies) {
    if (c.get() == running[0]) continue;
    // These copies have already ended, so a wait of zero just fetches the exit code.
    EXPECT_EQ(c->wait(0ms), 0u);
  }
  // The surviving copy may still be starting when the others are gone, so its window gets time to
  // appear.
  EXPECT_TRUE(eventually([&] { return main_windows().size() == 1; }, 20s));
  EXPECT_EQ(main_windows(running[0]->pid()).size(), 1u);
}

TEST_F(single_instance_wine, the_activation_window_answers_each_request_with_1) {
  HWND main = nullptr;
  auto first = first_copy(false, main);
  ASSERT_TRUE(main);
  HWND target = activation_window();
  ASSERT_TRUE(target);

  // Returns only once the window has answered, so the record can be read straight after it.
  // Without data, the request carries a null pointer and size 0.
  auto send = [&](ULONG_PTR kind, const std::string& payload, bool with_data = true) {
    COPYDATASTRUCT request{kind, with_data ? static_cast<DWORD>(payload.size()) : 0,
                           with_data ? const_cast<char*>(payload.data()) : nullptr};
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request),
                                    SMTO_NORMAL, 10000, &answer));
    return answer;
  };
  // Not an activation request: answered, and nothing reaches the callback.
  EXPECT_EQ(send(1544, std::string("C:\\W\0prog", 9)), 1u);
  EXPECT_EQ(read_bytes(m_record), "");
  // The older form, with bytes after its NUL.
  EXPECT_EQ(send(1542, std::string("C:\\W|prog|-x\0junk|more", 22)), 1u);
  // The 22 bytes are 12 of text, the NUL and 9 more. The text splits at each bar into a directory
  // and two arguments, and nothing after the NUL may appear.
  EXPECT_EQ(read_bytes(m_record), "directory: C:\\W\nargument: prog\nargument: -x\nend\n");
  // No data at all.
  EXPECT_EQ(send(1543, "", false), 1u);
  // The record grows from request to request, so the earlier entry is expected again, followed by
  // one with an empty directory and no arguments.
  EXPECT_EQ(read_bytes(m_record),
            "directory: C:\\W\nargument: prog\nargument: -x\nend\ndirectory: \nend\n");
}

TEST_F(single_instance_wine, a_hung_running_copy_makes_a_second_copy_exit_0_after_10_s) {
  HWND main = nullptr;
  auto first = first_copy(false, main);
  ASSERT_TRUE(main);

  // This launch hangs the running copy's main thread inside its callback.
  const auto started = clock_type::now();
  copy second({L"--hang"}, {});
  const auto status = second.wait(30s);
  const auto took = clock_type::now() - started;
  // Must be an ASSERT, since the next line reads the value.
  ASSERT_TRUE(status.has_value()) << "the second copy did not give up";
  EXPECT_EQ(*status, 0u);
  // Slightly under 10 s, to leave room for timer differences. The measured time also includes
  // starting the process.
  EXPECT_GE(took, 9500ms) << "the second copy did not wait for the running one";
  EXPECT_TRUE(main_windows(second.pid()).empty());
  RecordProperty(
      "second_copy_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(single_instance_wine, closing_the_running_copy_leaves_the_place_to_the_next_one) {
  HWND main = nullptr;
  auto first = first_copy(false, main);
  ASSERT_TRUE(main);
  PostMessageW(main, WM_CLOSE, 0, 0);
  // The process must be gone, not just its window, before the next copy starts, or that copy could
  // still find the mutex.
  EXPECT_EQ(first->wait(20s), 0u);

  HWND next_main = nullptr;
  auto next = first_copy(false, next_main);
  EXPECT_TRUE(next_main) << "the next copy did not become the running one";
  DWORD owner = 0;
  // The window must belong to the new process, which shows that it took over the role and did not
  // merely open a main window.
  GetWindowThreadProcessId(activation_window(), &owner);
  EXPECT_EQ(owner, next->pid());
}

// Plays the first copy by hand: the mutex now, the activation window a while later.
class hand_made_first_copy {
 public:
  hand_made_first_copy() : m_mutex(CreateMutexW(nullptr, TRUE, mutex_name)) {
    // CreateMutexW also succeeds when the name is taken, and only the last error tells the two
    // apart. It must be read before another call can change it.
    m_was_free = m_mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  }
  ~hand_made_first_copy() {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    if (m_window) DestroyWindow(m_window);
    UnregisterClassW(activation_class, GetModuleHandleW(nullptr));
    if (m_mutex) {
      ReleaseMutex(m_mutex);
      CloseHandle(m_mutex);
    }
  }
  bool was_free() const { return m_was_free; }

  void make_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // A window procedure cannot capture the object, so what arrives is kept in static members. The
    // data pointer is valid only during the message, so the bytes are copied.
    window_class.lpfnWndProc = [](HWND w, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (message == WM_COPYDATA) {
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        s_kind = request->dwData;
        s_payload.assign(static_cast<const char*>(request->lpData), request->cbData);
        return 1;
      }
      return DefWindowProcW(w, message, wparam, lparam);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = activation_class;
    RegisterClassExW(&window_class);
    // The window has no size and is never shown, but FindWindowW still finds it by class and
    // title.
    m_window = CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, activation_class,
        activation_title, 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // Handles what is sent to the window until `process` ends or the deadline passes.
  void serve_until_exit(HANDLE process, std::chrono::milliseconds deadline) {
    const auto until = clock_type::now() + deadline;
    while (clock_type::now() < until) {
      // The process handle is the only one waited on, so WAIT_OBJECT_0 means it has ended; a
      // message gives the next value up. The 50 ms limit makes the loop look at the deadline
      // again.
      if (MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) return;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
  }

  static inline ULONG_PTR s_kind = 0;
  static inline std::string s_payload;

 private:
  HANDLE m_mutex;
  bool m_was_free = false;
  HWND m_window = nullptr;
};

TEST_F(single_instance_wine, a_launch_waits_for_a_first_copy_still_making_its_window) {
  hand_made_first_copy first;
  ASSERT_TRUE(first.was_free());
  // Static members outlive each test, so an old value could pass for a new request.
  hand_made_first_copy::s_kind = 0;

  copy second({L"x y"}, {});
  // Long enough for the second copy to find the mutex and no window.
  Sleep(1500);
  ASSERT_TRUE(second.running()) << "the second copy did not wait";
  EXPECT_TRUE(main_windows(second.pid()).empty()) << "the second copy started on its own";
  // Made only after the checks above. The other copy's request is then delivered while this thread
  // fetches messages in serve_until_exit, so the two calls belong together on one thread.
  first.make_window();
  first.serve_until_exit(second.handle(), 15s);
  EXPECT_EQ(second.wait(0ms), 0u);

  EXPECT_EQ(hand_made_first_copy::s_kind, 1543u);
  wchar_t directory[MAX_PATH];
  const DWORD size = GetCurrentDirectoryW(MAX_PATH, directory);
  const std::string& payload = hand_made_first_copy::s_payload;
  // The parts are the directory, the program path and the argument, with one NUL between them and
  // none at the end. The argument comes without its command-line quotes. std::string(1, '\0') is
  // used because a plain "\0" literal would add nothing.
  EXPECT_EQ(payload, utf8(std::wstring(directory, size)) + std::string(1, '\0') + utf8(app_path()) +
                         std::string(1, '\0') + "x y");
}

TEST_F(single_instance_wine, a_first_copy_that_never_makes_its_window_is_waited_for_5_s_only) {
  hand_made_first_copy first;
  ASSERT_TRUE(first.was_free());

  const auto started = clock_type::now();
  copy second({}, {});
  // A main window owned by the second process is the sign that it stopped waiting and started by
  // itself.
  ASSERT_TRUE(eventually([&] { return !main_windows(second.pid()).empty(); }, 30s))
      << "the second copy did not start on its own";
  EXPECT_GE(clock_type::now() - started, 5s);
  EXPECT_TRUE(second.running());
  EXPECT_FALSE(activation_window()) << "an ordinary copy took the running copy's role";
}

}  // namespace
