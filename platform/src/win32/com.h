// SPDX-License-Identifier: MIT
// A small COM kit: an owning interface pointer, and handler objects that forward WebView2's
// callbacks to C++ callables. (mingw-w64 has no WRL; __uuidof does not link for the SDK's
// interfaces, so each interface names its IID through com_iid.)
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "common/counted_ref.h"
#include "common/unique_handle.h"
#include "webview2_sdk.h"
#include "win32_handle.h"

namespace platform::win32 {

// The IID of a COM interface; specialised below for each interface the backend uses.
template <class Interface>
const IID& com_iid();

#define KASBELO_COM_IID(Interface)         \
  template <>                              \
  inline const IID& com_iid<Interface>() { \
    return IID_##Interface;                \
  }

KASBELO_COM_IID(IUnknown)
KASBELO_COM_IID(ICoreWebView2)
KASBELO_COM_IID(ICoreWebView2_2)
KASBELO_COM_IID(ICoreWebView2_22)
KASBELO_COM_IID(ICoreWebView2_4)
KASBELO_COM_IID(ICoreWebView2_16)
KASBELO_COM_IID(ICoreWebView2_11)
KASBELO_COM_IID(ICoreWebView2Environment9)
KASBELO_COM_IID(ICoreWebView2ContextMenuRequestedEventHandler)
KASBELO_COM_IID(ICoreWebView2ContextMenuRequestedEventArgs)
KASBELO_COM_IID(ICoreWebView2ContextMenuItemCollection)
KASBELO_COM_IID(ICoreWebView2ContextMenuItem)
KASBELO_COM_IID(ICoreWebView2ContextMenuTarget)
KASBELO_COM_IID(ICoreWebView2CustomItemSelectedEventHandler)
KASBELO_COM_IID(ICoreWebView2Environment6)
KASBELO_COM_IID(ICoreWebView2PrintSettings)
KASBELO_COM_IID(ICoreWebView2PrintSettings2)
KASBELO_COM_IID(ICoreWebView2PrintCompletedHandler)
KASBELO_COM_IID(ICoreWebView2WebMessageReceivedEventHandler)
KASBELO_COM_IID(ICoreWebView2WebMessageReceivedEventArgs)
KASBELO_COM_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
KASBELO_COM_IID(ICoreWebView2DownloadStartingEventHandler)
KASBELO_COM_IID(ICoreWebView2DownloadStartingEventArgs)
KASBELO_COM_IID(ICoreWebView2DownloadOperation)
KASBELO_COM_IID(ICoreWebView2StateChangedEventHandler)
KASBELO_COM_IID(ICoreWebView2Controller)
KASBELO_COM_IID(ICoreWebView2Controller2)
KASBELO_COM_IID(ICoreWebView2Environment)
KASBELO_COM_IID(ICoreWebView2EnvironmentOptions)
KASBELO_COM_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
KASBELO_COM_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
KASBELO_COM_IID(ICoreWebView2NavigationStartingEventHandler)
KASBELO_COM_IID(ICoreWebView2NavigationStartingEventArgs)
KASBELO_COM_IID(ICoreWebView2NewWindowRequestedEventHandler)
KASBELO_COM_IID(ICoreWebView2NewWindowRequestedEventArgs)
KASBELO_COM_IID(ICoreWebView2WebResourceRequestedEventHandler)
KASBELO_COM_IID(ICoreWebView2WebResourceRequestedEventArgs)
KASBELO_COM_IID(ICoreWebView2WebResourceRequest)
KASBELO_COM_IID(ICoreWebView2WebResourceResponse)
KASBELO_COM_IID(ICoreWebView2ProcessFailedEventHandler)
KASBELO_COM_IID(ICoreWebView2ProcessFailedEventArgs)
KASBELO_COM_IID(ICoreWebView2ProcessFailedEventArgs2)
KASBELO_COM_IID(ICoreWebView2FrameInfoCollection)
KASBELO_COM_IID(ICoreWebView2FrameInfoCollectionIterator)
KASBELO_COM_IID(ICoreWebView2FrameInfo)
KASBELO_COM_IID(ICoreWebView2Frame)
KASBELO_COM_IID(ICoreWebView2Frame2)
KASBELO_COM_IID(ICoreWebView2FrameCreatedEventHandler)
KASBELO_COM_IID(ICoreWebView2FrameCreatedEventArgs)
KASBELO_COM_IID(ICoreWebView2FrameDestroyedEventHandler)
KASBELO_COM_IID(ICoreWebView2FrameWebMessageReceivedEventHandler)
KASBELO_COM_IID(ICoreWebView2Environment2)
KASBELO_COM_IID(ICoreWebView2Environment3)
KASBELO_COM_IID(ICoreWebView2Environment4)
KASBELO_COM_IID(ICoreWebView2Environment5)
KASBELO_COM_IID(ICoreWebView2BrowserProcessExitedEventHandler)
KASBELO_COM_IID(ICoreWebView2BrowserProcessExitedEventArgs)
KASBELO_COM_IID(ICoreWebView2Deferral)
KASBELO_COM_IID(ICoreWebView2WindowFeatures)
KASBELO_COM_IID(ICoreWebView2HttpRequestHeaders)
KASBELO_COM_IID(ICoreWebView2HttpResponseHeaders)
KASBELO_COM_IID(ICoreWebView2Settings)
KASBELO_COM_IID(ICoreWebView2Settings2)
KASBELO_COM_IID(ICoreWebView2Settings3)
KASBELO_COM_IID(ICoreWebView2NavigationCompletedEventHandler)
KASBELO_COM_IID(ICoreWebView2NavigationCompletedEventArgs)
KASBELO_COM_IID(ICoreWebView2ContentLoadingEventHandler)
KASBELO_COM_IID(ICoreWebView2ContentLoadingEventArgs)
KASBELO_COM_IID(ICoreWebView2SourceChangedEventHandler)
KASBELO_COM_IID(ICoreWebView2SourceChangedEventArgs)
KASBELO_COM_IID(ICoreWebView2ExecuteScriptCompletedHandler)
KASBELO_COM_IID(ICoreWebView2AcceleratorKeyPressedEventHandler)
KASBELO_COM_IID(ICoreWebView2AcceleratorKeyPressedEventArgs)

// One reference of a COM interface: AddRef and Release, and QueryInterface for as<U>().
struct com_reference_traits {
  template <class T>
  static void retain(T* p) noexcept {
    p->AddRef();
  }
  template <class T>
  static void release(T* p) noexcept {
    p->Release();
  }
  template <class U, class T>
  static U* query(T* p) noexcept {
    U* out = nullptr;
    p->QueryInterface(com_iid<U>(), reinterpret_cast<void**>(&out));
    return out;
  }
};

// An interface pointer that owns one reference (common/counted_ref.h: made from a pointer it
// adopts; com_ptr<T>::retain for one that is only lent, such as an event's arguments or
// `this`). A copy is one more reference, as COM means interfaces to be shared.
template <class T>
using com_ptr = detail::counted_ref<T, com_reference_traits>;

// Keeps an interface pointer that is only lent (an event's arguments, a completion's result,
// `this`): a reference of its own.
template <class T>
com_ptr<T> retain(T* p) {
  return com_ptr<T>::retain(p);
}

// Reference counting and QueryInterface for an object implementing `Interfaces`.
template <class... Interfaces>
class com_object : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<first_interface*>(this));
    } else {
      ((iid == com_iid<Interfaces>() ? (*out = static_cast<Interfaces*>(this), true) : false) ||
       ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  com_object() = default;
  virtual ~com_object() = default;

 private:
  template <class First, class...>
  struct first_of {
    using type = First;
  };
  using first_interface = typename first_of<Interfaces...>::type;
  std::atomic<ULONG> m_references{1};
};

// Makes a COM object; the pointer holds its first reference.
template <class T, class... Args>
com_ptr<T> make_com(Args&&... args) {
  return com_ptr<T>(new T(std::forward<Args>(args)...));
}

// A WebView2 handler (one Invoke method) that calls `fn` with Invoke's arguments. An
// exception never crosses into WebView2: it becomes E_UNEXPECTED.
template <class Interface, class... Args>
class handler final : public com_object<Interface> {
 public:
  explicit handler(std::function<HRESULT(Args...)> fn) : m_fn(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return m_fn(args...);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<HRESULT(Args...)> m_fn;
};

// Readable names for the handlers the backend makes.
using environment_completed_handler =
    handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
            ICoreWebView2Environment*>;
using controller_completed_handler =
    handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
            ICoreWebView2Controller*>;
using navigation_starting_handler =
    handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationStartingEventArgs*>;
using new_window_requested_handler =
    handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
            ICoreWebView2NewWindowRequestedEventArgs*>;
using web_resource_requested_handler =
    handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
            ICoreWebView2WebResourceRequestedEventArgs*>;
using process_failed_handler = handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                       ICoreWebView2ProcessFailedEventArgs*>;
using source_changed_handler = handler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2*,
                                       ICoreWebView2SourceChangedEventArgs*>;
using navigation_completed_handler =
    handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using content_loading_handler = handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                                        ICoreWebView2ContentLoadingEventArgs*>;
using browser_process_exited_handler =
    handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
            ICoreWebView2BrowserProcessExitedEventArgs*>;
using accelerator_key_pressed_handler =
    handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
            ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using execute_script_completed_handler =
    handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using download_starting_handler = handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                          ICoreWebView2DownloadStartingEventArgs*>;
using download_state_changed_handler =
    handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*, IUnknown*>;

// A string that WebView2 allocated with CoTaskMemAlloc, freed when the owner goes.
class co_string : public unique_co_task_mem<wchar_t> {
 public:
  // The text; "" while nothing is held (a failed call leaves the slot empty), so it always
  // makes a string view.
  const wchar_t* get() const noexcept {
    const wchar_t* text = unique_co_task_mem<wchar_t>::get();
    return text ? text : L"";
  }
};

// COM on the calling thread, entered as a single-threaded apartment: held from a successful
// CoInitializeEx (S_FALSE, "already entered", included: each success needs its own
// CoUninitialize) until the owner goes. The COM objects of the thread must go first.
struct com_apartment_traits {
  using pointer = bool;
  static constexpr bool invalid() noexcept { return false; }
  static void release(bool) noexcept { CoUninitialize(); }
};
using com_apartment = detail::unique_handle<com_apartment_traits>;

// Enters COM's single-threaded apartment on this thread; empty when that failed (the thread
// is already in the multithreaded one).
inline com_apartment enter_com_apartment() {
  return com_apartment(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
}

}  // namespace platform::win32
