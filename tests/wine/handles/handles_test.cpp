// SPDX-License-Identifier: MIT
// Each Win32 owner gives its handle back with the call that kind of handle needs: a handle
// given back with the wrong call (CloseHandle on a window) stays alive.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com.h"
#include "win32.h"
#include "win32_handle.h"

namespace platform::win32 {
namespace {

// One kind of handle: how to make one, and whether one is still alive.
struct handle_kind {
  std::string name;
  std::function<void()> check;
};

// The handle lives on through a move, and is gone once its last owner is.
template <class Owner>
handle_kind kind(std::string name, std::function<typename Owner::pointer()> make,
                 std::function<bool(typename Owner::pointer)> is_alive) {
  return {std::move(name), [make, is_alive] {
            const auto raw = make();
            ASSERT_TRUE(raw);
            ASSERT_TRUE(is_alive(raw));
            {
              Owner first(raw);
              const Owner second(std::move(first));
              EXPECT_TRUE(is_alive(raw)) << "given back by a moved-from owner";
            }
            EXPECT_FALSE(is_alive(raw)) << "still alive after its owner went";
          }};
}

bool is_gdi_object(HGDIOBJ object, DWORD type) { return GetObjectType(object) == type; }

// A library this program does not load by itself.
constexpr const wchar_t* spare_library = L"msimg32.dll";

TEST(win32_handles, each_kind_is_given_back_by_its_owner_and_only_then) {
  ASSERT_EQ(GetModuleHandleW(spare_library), nullptr);
  const auto file_path = std::filesystem::temp_directory_path() / L"kasbelo-handles-test.txt";
  const std::vector<handle_kind> kinds = {
      kind<unique_kernel_handle>(
          "event", [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); },
          [](HANDLE h) {
            DWORD flags = 0;
            return GetHandleInformation(h, &flags) != FALSE;
          }),
      kind<unique_kernel_handle>(
          "file",
          [&] {
            return adopt_file(CreateFileW(file_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr))
                .release();
          },
          [&](HANDLE) { return std::filesystem::exists(file_path); }),
      kind<unique_module>(
          "module", [] { return LoadLibraryW(spare_library); },
          [](HMODULE) { return GetModuleHandleW(spare_library) != nullptr; }),
      kind<unique_icon>(
          "icon", [] { return CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)); },
          [](HICON icon) {
            ICONINFO info{};
            if (!GetIconInfo(icon, &info)) return false;
            const unique_bitmap color(info.hbmColor), mask(info.hbmMask);
            return true;
          }),
      kind<unique_bitmap>(
          "bitmap", [] { return CreateBitmap(1, 1, 1, 32, nullptr); },
          [](HBITMAP b) { return is_gdi_object(b, OBJ_BITMAP); }),
      kind<unique_brush>(
          "brush", [] { return CreateSolidBrush(RGB(1, 2, 3)); },
          [](HBRUSH b) { return is_gdi_object(b, OBJ_BRUSH); }),
      kind<unique_dc>(
          "memory DC", [] { return CreateCompatibleDC(nullptr); },
          [](HDC dc) { return is_gdi_object(dc, OBJ_MEMDC); }),
      kind<unique_window>(
          "window",
          [] {
            return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
          },
          [](HWND w) { return IsWindow(w) != FALSE; }),
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    k.check();
  }
}

TEST(win32_handles, a_failed_create_file_owns_nothing) {
  EXPECT_FALSE(adopt_file(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(adopt_file(CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr)));
}

// What a thread other than the owner sees of a mutex: WAIT_OBJECT_0 once it is free,
// WAIT_TIMEOUT while someone holds it.
DWORD wait_from_another_thread(HANDLE mutex) {
  DWORD outcome = WAIT_FAILED;
  std::thread([&] {
    outcome = WaitForSingleObject(mutex, 0);
    if (outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED) ReleaseMutex(mutex);
  }).join();
  return outcome;
}

TEST(win32_handles, an_owned_mutex_is_released_before_it_is_closed) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  HANDLE probe = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mutex, GetCurrentProcess(), &probe, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  const unique_kernel_handle probe_owner(probe);
  {
    const owned_mutex owner(mutex);
    EXPECT_EQ(wait_from_another_thread(probe), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // Closed without a release, it would stay held until this thread ends.
  EXPECT_EQ(wait_from_another_thread(probe), WAIT_OBJECT_0);
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(mutex, &flags));
}

// Runs `work` on a thread of its own, so that the apartment it enters is its own.
void on_fresh_thread(const std::function<void()>& work) { std::thread(work).join(); }

TEST(win32_handles, the_com_apartment_is_left_when_its_owner_goes) {
  on_fresh_thread([] {
    {
      const com_apartment apartment = enter_com_apartment();
      ASSERT_TRUE(apartment);
      // Inside the single-threaded apartment, the multithreaded one is refused.
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    }
    const HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(after, S_OK) << "the apartment was not left";
    if (SUCCEEDED(after)) CoUninitialize();
  });
}

TEST(win32_handles, a_refused_com_apartment_leaves_the_thread_as_it_was) {
  on_fresh_thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_FALSE(enter_com_apartment());
    // Still initialised once: a stray CoUninitialize would have left it uninitialised.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

// A COM object that counts its own destructions.
int g_destroyed = 0;
class counted final : public com_object<IUnknown> {
 public:
  ~counted() override { ++g_destroyed; }
};

TEST(win32_handles, com_references_are_shared_by_copies_and_dropped_once_each) {
  g_destroyed = 0;
  {
    const com_ptr<counted> first = make_com<counted>();
    {
      const com_ptr<counted> copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
      com_ptr<counted> moved = copy;
      com_ptr<counted> assigned;
      assigned = std::move(moved);
      EXPECT_FALSE(moved);  // NOLINT(bugprone-use-after-move): the moved-from state is tested
    }
    EXPECT_EQ(g_destroyed, 0) << "copies released the first owner's reference";
    com_ptr<counted> handed;
    IUnknown* out = com_ptr<counted>(first).release();  // as an out-parameter hands it over
    *handed.put() = static_cast<counted*>(out);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(win32_handles, an_empty_co_string_reads_as_empty_text) {
  co_string empty;
  EXPECT_STREQ(empty.get(), L"");
  co_string filled;
  auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(3 * sizeof(wchar_t)));
  ASSERT_NE(text, nullptr);
  text[0] = L'o', text[1] = L'k', text[2] = L'\0';
  *filled.put() = text;
  EXPECT_STREQ(filled.get(), L"ok");
}

}  // namespace
}  // namespace platform::win32
