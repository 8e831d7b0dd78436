// SPDX-License-Identifier: MIT
#include "printing.h"

#include <winspool.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/print_scripts.h"
#include "common/user_texts.h"
#include "display.h"
#include "text.h"
#include "url/url.h"

namespace platform::win32 {

namespace {

using clock = detail::print_gate::clock;

constexpr wchar_t bar_class[] = L"kasbelo.print_bar";
constexpr int first_button_id = 1;
constexpr int second_button_id = 2;
constexpr UINT_PTR hide_timer = 1;
// How long the notice of a print that went stays.
constexpr UINT printed_notice_ms = 4000;
constexpr double mm_per_inch = 25.4;

// Run in every document before its own scripts (AddScriptToExecuteOnDocumentCreated applies to
// child frames too): the top document's print() becomes a word to the host, with whether the
// merchant has just pressed something in the page (its transient activation). The print() of a
// frame of the top document hands the frame's document over (its markup as it stands, scripts
// left out, a base for its relative addresses, and the paper its CSS @page asks for); the frame
// prints itself, with the runtime's dialog, only when the host answers so (a trusted message: the
// page cannot make one). It follows the shared page_reading_functions inside its own function
// scope.
constexpr const char* print_script_rest = R"(
  if (!window.chrome || !window.chrome.webview) return;
  const webview = window.chrome.webview;
  const post = webview.postMessage.bind(webview);
  const activation = navigator.userActivation;
  const pressed = () => !!(activation && activation.isActive);
  if (window === window.top) {
    window.print = function print() { post({kasbelo: 'print', pressed: pressed()}); };
    return;
  }
  // FrameCreated reports the top document's frames only: a deeper one keeps its own print().
  if (window.parent !== window.top) return;
  const print = window.print;
  EventTarget.prototype.addEventListener.call(webview, 'message', event => {
    if (event.isTrusted && event.data && event.data.kasbelo === 'print-dialog') print.call(window);
  });
  window.print = function print() {
    const html = document_copy(true);
    if (html === null) return;
    const mm = asked_page_mm();
    post({kasbelo: 'frame-print', pressed: pressed(), html,
          width: mm ? mm[0] : 0, height: mm ? mm[1] : 0});
  };
})();)";

// The most NavigateToString loads: "2 MB (2 * 1024 * 1024 bytes) in total size"
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#navigatetostring).
// A frame's document over it, or over what any direct print takes, prints through the dialog.
constexpr std::size_t max_string_document_bytes = std::size_t{2} * 1024 * 1024;

// Whether a frame's document (`html`, as UTF-8 and as the UTF-16 the runtime gets) can print
// without a dialog; the size of both forms is weighed, for either reading of the limit.
bool fits_direct_print(const std::string& html, const std::wstring& wide) {
  const std::size_t most = std::min(detail::max_handed_document_bytes, max_string_document_bytes);
  return html.size() <= most && wide.size() * sizeof(wchar_t) <= most;
}

// `choice` on the paper a frame's @page asked for, when it asked for a sane one.
detail::print_choice on_paper(detail::print_choice choice, double width_mm, double height_mm) {
  const auto sane = [](double mm) { return std::isfinite(mm) && mm > 0 && mm < 2000; };
  if (!sane(width_mm) || !sane(height_mm)) return choice;
  choice.paper = "custom";
  choice.paper_width_mm = width_mm;
  choice.paper_height_mm = height_mm;
  return choice;
}

constexpr wchar_t frame_view_host_class[] = L"kasbelo.frame_print_host";
// Posted to the frame's hidden view's host window: the print ended (wparam: printed or not), to
// be let go once out of the runtime's handler.
constexpr UINT frame_print_ended = WM_APP + 1;

using web_message_received_handler =
    handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
            ICoreWebView2WebMessageReceivedEventArgs*>;
using print_completed_handler =
    handler<ICoreWebView2PrintCompletedHandler, HRESULT, COREWEBVIEW2_PRINT_STATUS>;
using context_menu_requested_handler =
    handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
            ICoreWebView2ContextMenuRequestedEventArgs*>;
using custom_item_selected_handler =
    handler<ICoreWebView2CustomItemSelectedEventHandler, ICoreWebView2ContextMenuItem*, IUnknown*>;
using script_added_handler =
    handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using frame_created_handler = handler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*,
                                      ICoreWebView2FrameCreatedEventArgs*>;
using frame_message_handler =
    handler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
            ICoreWebView2WebMessageReceivedEventArgs*>;
using frame_destroyed_handler =
    handler<ICoreWebView2FrameDestroyedEventHandler, ICoreWebView2Frame*, IUnknown*>;

// Whether a web message is the print word, and if so whether the merchant had just pressed.
std::optional<bool> print_word_of(ICoreWebView2WebMessageReceivedEventArgs& args) {
  co_string text;
  if (FAILED(args.get_WebMessageAsJson(text.put()))) return std::nullopt;
  const auto word = nlohmann::json::parse(to_utf8(text.get()), nullptr, false);
  if (!word.is_object() || word.value("kasbelo", "") != "print") return std::nullopt;
  const auto pressed = word.find("pressed");
  return pressed != word.end() && pressed->is_boolean() && pressed->get<bool>();
}

// The system's default printer, with its default paper and the margins it cannot print on, as a
// choice the merchant can keep; none when there is no default printer.
std::optional<detail::print_choice> default_printer_choice() {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
  name.resize(size > 0 ? size - 1 : 0);
  // An information context: the printer's geometry without a print job.
  const HDC printer = CreateICW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
  if (!printer) return std::nullopt;
  const auto mm = [](int pixels, int per_inch) {
    return per_inch > 0 ? static_cast<double>(pixels) * mm_per_inch / per_inch : 0.0;
  };
  const int dpi_x = GetDeviceCaps(printer, LOGPIXELSX), dpi_y = GetDeviceCaps(printer, LOGPIXELSY);
  const int width = GetDeviceCaps(printer, PHYSICALWIDTH);
  const int height = GetDeviceCaps(printer, PHYSICALHEIGHT);
  const int left = GetDeviceCaps(printer, PHYSICALOFFSETX);
  const int top = GetDeviceCaps(printer, PHYSICALOFFSETY);
  const int printable_width = GetDeviceCaps(printer, HORZRES);
  const int printable_height = GetDeviceCaps(printer, VERTRES);
  DeleteDC(printer);
  detail::print_choice choice;
  choice.printer = to_utf8(name);
  choice.paper = "default";
  choice.paper_width_mm = mm(width, dpi_x);
  choice.paper_height_mm = mm(height, dpi_y);
  if (choice.paper_width_mm <= 0 || choice.paper_height_mm <= 0) return std::nullopt;
  choice.margin_left_mm = mm(left, dpi_x);
  choice.margin_top_mm = mm(top, dpi_y);
  choice.margin_right_mm = mm(std::max(width - left - printable_width, 0), dpi_x);
  choice.margin_bottom_mm = mm(std::max(height - top - printable_height, 0), dpi_y);
  return choice;
}

// The settings of a direct print on `choice` (ICoreWebView2PrintSettings: lengths in inches,
// scale 0.1 to 2.0); none when the runtime refuses one of them.
com_ptr<ICoreWebView2PrintSettings> settings_of(ICoreWebView2Environment6& environment,
                                                const detail::print_choice& c) {
  com_ptr<ICoreWebView2PrintSettings> settings;
  if (FAILED(environment.CreatePrintSettings(settings.put())) || !settings) return {};
  const auto settings2 = settings.as<ICoreWebView2PrintSettings2>();
  if (!settings2) return {};
  const auto inches = [](double mm) { return mm / mm_per_inch; };
  const HRESULT all[] = {
      settings2->put_PrinterName(to_utf16(c.printer).c_str()),
      settings2->put_Copies(c.copies),
      settings2->put_ScaleFactor(c.scale_percent / 100),
      settings2->put_Orientation(c.landscape ? COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE
                                             : COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT),
      settings2->put_PageWidth(inches(c.paper_width_mm)),
      settings2->put_PageHeight(inches(c.paper_height_mm)),
      settings2->put_MarginTop(inches(c.margin_top_mm)),
      settings2->put_MarginBottom(inches(c.margin_bottom_mm)),
      settings2->put_MarginLeft(inches(c.margin_left_mm)),
      settings2->put_MarginRight(inches(c.margin_right_mm)),
      settings2->put_ShouldPrintHeaderAndFooter(FALSE),
      settings2->put_ShouldPrintBackgrounds(TRUE),
  };
  for (const HRESULT status : all) {
    if (FAILED(status)) return {};
  }
  return settings;
}

// What a frame's print() handed over: its document and the paper its @page asks for.
struct frame_word {
  std::string html;
  double width_mm = 0, height_mm = 0;
  bool pressed = false;
};

std::optional<frame_word> frame_word_of(ICoreWebView2WebMessageReceivedEventArgs& args) {
  co_string text;
  if (FAILED(args.get_WebMessageAsJson(text.put()))) return std::nullopt;
  const auto word = nlohmann::json::parse(to_utf8(text.get()), nullptr, false);
  if (!word.is_object() || word.value("kasbelo", "") != "frame-print") return std::nullopt;
  const auto html = word.find("html");
  if (html == word.end() || !html->is_string()) return std::nullopt;
  const auto number = [&](const char* name) {
    const auto found = word.find(name);
    return found != word.end() && found->is_number() ? found->get<double>() : 0.0;
  };
  const auto pressed = word.find("pressed");
  return frame_word{html->get<std::string>(), number("width"), number("height"),
                    pressed != word.end() && pressed->is_boolean() && pressed->get<bool>()};
}

}  // namespace

// A strip above the page: words (right to left) and up to two buttons, at the line's end.
class window_printing::bar {
 public:
  using action = std::function<void()>;

  bar(HWND parent, std::function<void()> layout_changed)
      : m_parent(parent), m_layout_changed(std::move(layout_changed)) {}
  ~bar() {
    if (m_window && IsWindow(m_window)) {
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      DestroyWindow(m_window);
    }
  }
  bar(const bar&) = delete;
  bar& operator=(const bar&) = delete;

  // Shows `text` with its buttons in place of what the bar showed; for `lasts_ms` when given.
  void show(const std::string& text, std::vector<std::pair<std::string_view, action>> buttons,
            UINT lasts_ms = 0) {
    if (!make()) return;
    SetWindowTextW(m_text, to_utf16(text).c_str());
    HWND controls[] = {m_first, m_second};
    for (std::size_t i = 0; i < 2; ++i) {
      const bool used = i < buttons.size();
      m_actions[i] = used ? std::move(buttons[i].second) : action();
      if (used) SetWindowTextW(controls[i], to_utf16(buttons[i].first).c_str());
      ShowWindow(controls[i], used ? SW_SHOWNA : SW_HIDE);
    }
    KillTimer(m_window, hide_timer);
    if (lasts_ms > 0) SetTimer(m_window, hide_timer, lasts_ms, nullptr);
    m_text_shown = text;
    const bool was_shown = m_shown;
    m_shown = true;
    place();
    ShowWindow(m_window, SW_SHOWNA);
    SetWindowPos(m_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!was_shown) m_layout_changed();
  }
  void hide() {
    if (!m_shown) return;
    m_shown = false;
    m_actions[0] = m_actions[1] = {};
    KillTimer(m_window, hide_timer);
    ShowWindow(m_window, SW_HIDE);
    m_layout_changed();
  }
  bool shows(std::string_view text) const { return m_shown && m_text_shown == text; }
  int height() const { return m_shown ? scaled(40, dpi_of(m_parent)) : 0; }

  void place() {
    if (!m_window || !m_shown) return;
    RECT client{};
    GetClientRect(m_parent, &client);
    const UINT dpi = dpi_of(m_parent);
    const int width = client.right, strip = height();
    const int margin = scaled(6, dpi), button_width = scaled(150, dpi);
    const int button_height = strip - 2 * margin;
    MoveWindow(m_window, 0, 0, width, strip, TRUE);
    int x = margin;
    for (HWND button : {m_second, m_first}) {
      // Its own flag: the bar itself may not show yet.
      if (!(GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE)) continue;
      MoveWindow(button, x, margin, button_width, button_height, TRUE);
      x += button_width + margin;
    }
    MoveWindow(m_text, x, margin, std::max(width - x - margin, 0), button_height, TRUE);
  }

 private:
  bool make() {
    if (m_window) return true;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &procedure;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_INFOBK + 1);
    wc.lpszClassName = bar_class;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    m_window = CreateWindowExW(WS_EX_CONTROLPARENT, bar_class, L"", WS_CHILD | WS_CLIPSIBLINGS, 0,
                               0, 0, 0, m_parent, nullptr, module, nullptr);
    if (!m_window) return false;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const DWORD rtl = WS_EX_LAYOUTRTL | WS_EX_RTLREADING;
    m_text = CreateWindowExW(rtl, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0,
                             m_window, nullptr, module, nullptr);
    m_first = CreateWindowExW(rtl, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                              0, m_window, reinterpret_cast<HMENU>(INT_PTR{first_button_id}),
                              module, nullptr);
    m_second = CreateWindowExW(rtl, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                               0, m_window, reinterpret_cast<HMENU>(INT_PTR{second_button_id}),
                               module, nullptr);
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    for (HWND control : {m_text, m_first, m_second}) SendMessageW(control, WM_SETFONT, font, FALSE);
    return true;
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<bar*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
      const int id = LOWORD(wparam);
      if (id == first_button_id || id == second_button_id) {
        // The bar goes first: what the button does may show it again.
        action run = std::move(self->m_actions[id - first_button_id]);
        self->hide();
        if (run) run();
        return 0;
      }
    }
    if (self && message == WM_TIMER && wparam == hide_timer) {
      self->hide();
      return 0;
    }
    if (message == WM_CTLCOLORSTATIC) {
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND m_parent;
  std::function<void()> m_layout_changed;
  // Child windows of the window, destroyed with it at the latest.
  HWND m_window = nullptr;
  HWND m_text = nullptr;
  HWND m_first = nullptr;
  HWND m_second = nullptr;
  action m_actions[2];
  std::string m_text_shown;
  bool m_shown = false;
};

// A frame's receipt printed alone: the document the frame handed over, loaded in a web view of
// ours that is never shown (its host window neither) and runs no script, so that nothing of the
// receipt runs twice; printed once loaded, then closed.
struct window_printing::frame_job {
  ~frame_job() {
    if (controller) controller->Close();
  }
  com_ptr<ICoreWebView2Frame2> frame;  // prints itself with the dialog when asked to
  detail::print_choice choice;         // on the frame's own paper
  std::wstring html;
  unique_window host;
  com_ptr<ICoreWebView2Controller> controller;
  com_ptr<ICoreWebView2> view;
  bool loaded = false;
};

window_printing::window_printing(HWND window, print_keeper& keeper, print_hook may_print_directly,
                                 std::function<void()> layout_changed,
                                 std::function<void()> focus_page)
    : m_window(window),
      m_keeper(keeper),
      m_may_print_directly(std::move(may_print_directly)),
      m_layout_changed(std::move(layout_changed)),
      m_focus_page(std::move(focus_page)),
      m_gate(keeper.pace()),
      m_bar(std::make_unique<bar>(window, [this] { m_layout_changed(); })) {}

window_printing::~window_printing() = default;

int window_printing::bar_height() const { return m_bar->height(); }

void window_printing::place_bar() { m_bar->place(); }

void window_printing::take(
    ICoreWebView2* view, ICoreWebView2Environment* environment,
    const std::function<void(std::function<void(ICoreWebView2&)>)>& remember) {
  m_view = retain(view);
  m_environment = retain(environment);
  // A runtime that cannot print without a dialog keeps the page's print() its own.
  if (!m_view.as<ICoreWebView2_16>()) return;
  // Applies to the documents created from now on: the first page is loaded after this.
  const std::wstring script =
      to_utf16("(() => {" + std::string(detail::page_reading_functions) + print_script_rest);
  view->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), make_com<script_added_handler>([](HRESULT, LPCWSTR) { return S_OK; }).get());
  std::weak_ptr<window_printing*> alive = m_alive;
  EventRegistrationToken token{};
  view->add_WebMessageReceived(
      make_com<web_message_received_handler>([this, alive](
                                                 ICoreWebView2*,
                                                 ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (alive.expired() || !args) return S_OK;
        const auto pressed = print_word_of(*args);
        co_string source;
        if (!pressed || FAILED(args->get_Source(source.put()))) return S_OK;
        on_print_word(to_utf8(source.get()), *pressed);
        return S_OK;
      }).get(),
      &token);
  remember([token](ICoreWebView2& v) { v.remove_WebMessageReceived(token); });
  // A frame's print() is a word of the frame's own (ICoreWebView2Frame2's WebMessageReceived),
  // for the frames of the top document.
  if (const auto view4 = m_view.as<ICoreWebView2_4>()) {
    view4->add_FrameCreated(
        make_com<frame_created_handler>([this, alive](ICoreWebView2*,
                                                      ICoreWebView2FrameCreatedEventArgs* args) {
          com_ptr<ICoreWebView2Frame> frame;
          if (alive.expired() || !args || FAILED(args->get_Frame(frame.put())) || !frame) {
            return S_OK;
          }
          const auto frame2 = frame.as<ICoreWebView2Frame2>();
          if (!frame2) return S_OK;
          EventRegistrationToken heard{};
          frame2->add_WebMessageReceived(
              make_com<frame_message_handler>(
                  [this, alive](ICoreWebView2Frame* sender,
                                ICoreWebView2WebMessageReceivedEventArgs* message) {
                    co_string source;
                    const auto from =
                        com_ptr<ICoreWebView2Frame>::retain(sender).as<ICoreWebView2Frame2>();
                    if (alive.expired() || !message || !from ||
                        FAILED(message->get_Source(source.put()))) {
                      return S_OK;
                    }
                    on_frame_word(*from.get(), to_utf8(source.get()), *message);
                    return S_OK;
                  })
                  .get(),
              &heard);
          // The frame's handlers go with it.
          EventRegistrationToken destroyed{};
          frame->add_Destroyed(
              make_com<frame_destroyed_handler>([heard](ICoreWebView2Frame* gone, IUnknown*) {
                if (const auto g =
                        com_ptr<ICoreWebView2Frame>::retain(gone).as<ICoreWebView2Frame2>()) {
                  g->remove_WebMessageReceived(heard);
                }
                return S_OK;
              }).get(),
              &destroyed);
          return S_OK;
        }).get(),
        &token);
    remember([token](ICoreWebView2& v) {
      if (const auto v4 = com_ptr<ICoreWebView2>::retain(&v).as<ICoreWebView2_4>()) {
        v4->remove_FrameCreated(token);
      }
    });
  }
  // A new document may open one dialog again.
  view->add_NavigationStarting(
      make_com<navigation_starting_handler>([this, alive](
                                                ICoreWebView2*,
                                                ICoreWebView2NavigationStartingEventArgs*) {
        if (!alive.expired()) m_gate.on_load_started();
        return S_OK;
      }).get(),
      &token);
  remember([token](ICoreWebView2& v) { v.remove_NavigationStarting(token); });
  // While a printer is kept, the page's menu can stop printing directly.
  if (const auto view11 = m_view.as<ICoreWebView2_11>();
      view11 && m_environment.as<ICoreWebView2Environment9>()) {
    view11->add_ContextMenuRequested(
        make_com<context_menu_requested_handler>(
            [this, alive](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              if (!alive.expired() && args) offer_stop_in_menu(*args);
              return S_OK;
            })
            .get(),
        &token);
    remember([token](ICoreWebView2& v) {
      if (const auto v11 = retain(&v).as<ICoreWebView2_11>()) {
        v11->remove_ContextMenuRequested(token);
      }
    });
  }
}

void window_printing::offer_stop_in_menu(ICoreWebView2ContextMenuRequestedEventArgs& args) {
  com_ptr<ICoreWebView2ContextMenuTarget> target;
  co_string page_uri;
  if (FAILED(args.get_ContextMenuTarget(target.put())) || !target ||
      FAILED(target->get_PageUri(page_uri.put()))) {
    return;
  }
  const auto page = url::parse(to_utf8(page_uri.get()));
  if (!page || !m_may_print_directly || m_may_print_directly(*page) != policy::allow) return;
  const std::string origin = page->origin();
  if (!m_keeper.choices().for_origin(origin)) return;
  const auto environment9 = m_environment.as<ICoreWebView2Environment9>();
  com_ptr<ICoreWebView2ContextMenuItem> item;
  com_ptr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (!environment9 ||
      FAILED(environment9->CreateContextMenuItem(
          to_utf16(texts::stop_printing_directly).c_str(), nullptr,
          COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, item.put())) ||
      FAILED(args.get_MenuItems(items.put())) || !items || FAILED(items->get_Count(&count))) {
    return;
  }
  std::weak_ptr<window_printing*> alive = m_alive;
  EventRegistrationToken token{};
  item->add_CustomItemSelected(
      make_com<custom_item_selected_handler>([this, alive, origin](ICoreWebView2ContextMenuItem*,
                                                                   IUnknown*) {
        if (alive.expired()) return S_OK;
        if (auto forgotten = m_keeper.choices().forget(origin); !forgotten) {
          std::fprintf(stderr, "cannot forget the chosen printer: %s\n",
                       forgotten.failure().message.c_str());
        }
        return S_OK;
      }).get(),
      &token);
  items->InsertValueAtIndex(count, item.get());
}

// One bar for a burst of prints refused for coming too fast.
void window_printing::tell_too_often() {
  if (!m_bar->shows(texts::print_too_often)) {
    m_bar->show(std::string(texts::print_too_often), {{texts::understood, [] {}}});
  }
}

// After a store print went to a dialog, the offer to print there directly from now on. The dialog
// tells nothing of the printer used: the offer names the system's default printer, the one the
// dialog opens on.
void window_printing::offer_after_dialog(const std::optional<std::string>& store_origin,
                                         bool chosen) {
  if (!m_gate.should_offer(true, store_origin.has_value(), chosen)) return;
  if (auto offered = default_printer_choice()) offer_direct_printing(*store_origin, *offered);
}

void window_printing::on_print_word(const std::string& source, bool pressed) {
  const auto now = clock::now();
  const auto page = url::parse(source);
  std::optional<std::string> store_origin;
  if (page && m_may_print_directly && m_may_print_directly(*page) == policy::allow) {
    store_origin = page->origin();
  }
  // Only the store's page is believed about a press: another page could say it without one.
  if (store_origin && pressed) m_gate.on_user_input(now);
  std::optional<detail::print_choice> chosen;
  if (store_origin) chosen = m_keeper.choices().for_origin(*store_origin);
  const detail::print_request request{detail::print_source::page, store_origin.has_value(),
                                      chosen.has_value()};
  switch (m_gate.on_print(request, now)) {
    case detail::print_verdict::refuse:
      return;
    case detail::print_verdict::refuse_with_notice:
      tell_too_often();
      return;
    case detail::print_verdict::direct:
      print_directly(*chosen);
      return;
    case detail::print_verdict::dialog:
      break;
  }
  show_dialog();
  offer_after_dialog(store_origin, chosen.has_value());
}

void window_printing::show_dialog() {
  if (const auto view16 = m_view.as<ICoreWebView2_16>()) {
    view16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
  }
}

void window_printing::print_directly(const detail::print_choice& choice) {
  const auto environment6 = m_environment.as<ICoreWebView2Environment6>();
  const auto view16 = m_view.as<ICoreWebView2_16>();
  const auto settings = environment6 ? settings_of(*environment6.get(), choice)
                                     : com_ptr<ICoreWebView2PrintSettings>();
  if (!view16 || !settings) {
    std::fprintf(stderr, "cannot print on %s: the web view cannot print without a dialog\n",
                 choice.printer.c_str());
    show_failure(choice.printer);
    return;
  }
  std::weak_ptr<window_printing*> alive = m_alive;
  const HRESULT asked = view16->Print(
      settings.get(),
      make_com<print_completed_handler>([this, alive, printer = choice.printer](
                                            HRESULT error, COREWEBVIEW2_PRINT_STATUS status) {
        if (alive.expired()) return S_OK;
        if (SUCCEEDED(error) && status == COREWEBVIEW2_PRINT_STATUS_SUCCEEDED) {
          m_bar->show(texts::with_name(texts::printed_on, printer), {}, printed_notice_ms);
          m_focus_page();
          return S_OK;
        }
        std::fprintf(stderr, "cannot print on %s: status %d, %s\n", printer.c_str(),
                     static_cast<int>(status), describe_error(static_cast<DWORD>(error)).c_str());
        show_failure(printer);  // the keys go back to the page too
        return S_OK;
      }).get());
  if (FAILED(asked)) show_failure(choice.printer);
}

void window_printing::show_failure(const std::string& printer, std::function<void()> retry) {
  if (!retry) retry = [this] { show_dialog(); };
  m_bar->show(texts::with_name(texts::print_failed, printer),
              {{texts::print_with_dialog, std::move(retry)}});
  m_focus_page();
}

void window_printing::on_frame_word(ICoreWebView2Frame2& frame, const std::string& source,
                                    ICoreWebView2WebMessageReceivedEventArgs& args) {
  const auto word = frame_word_of(args);
  if (!word) return;
  const auto now = clock::now();
  // The frame is the store's when its document (as the runtime says) is of the origin of the
  // store page around it.
  co_string top_source;
  std::optional<url::url> top;
  if (SUCCEEDED(m_view->get_Source(top_source.put()))) top = url::parse(to_utf8(top_source.get()));
  const auto page = url::parse(source);
  std::optional<std::string> store_origin;
  if (top && page && m_may_print_directly && m_may_print_directly(*top) == policy::allow &&
      page->origin() == top->origin()) {
    store_origin = top->origin();
  }
  if (store_origin && word->pressed) m_gate.on_user_input(now);
  const std::wstring wide = to_utf16(word->html);
  const bool fits = fits_direct_print(word->html, wide);
  if (store_origin && !fits) {
    std::fprintf(stderr,
                 "a frame of %s printed a document of %zu bytes, over the %zu a direct print "
                 "takes: it prints through the dialog\n",
                 store_origin->c_str(), word->html.size(),
                 std::min(detail::max_handed_document_bytes, max_string_document_bytes));
  }
  std::optional<detail::print_choice> chosen;
  if (store_origin) chosen = m_keeper.choices().for_origin(*store_origin);
  const detail::print_request request{detail::print_source::page, store_origin && fits,
                                      chosen.has_value()};
  const auto frame2 = com_ptr<ICoreWebView2Frame2>::retain(&frame);
  switch (m_gate.on_print(request, now)) {
    case detail::print_verdict::refuse:
      return;
    case detail::print_verdict::refuse_with_notice:
      tell_too_often();
      return;
    case detail::print_verdict::direct:
      print_frame_directly(frame2, word->html, on_paper(*chosen, word->width_mm, word->height_mm));
      return;
    case detail::print_verdict::dialog:
      break;
  }
  // The frame prints itself: the runtime's dialog on the frame alone.
  frame2->PostWebMessageAsJson(L"{\"kasbelo\":\"print-dialog\"}");
  offer_after_dialog(store_origin, chosen.has_value());
}

void window_printing::print_frame_directly(com_ptr<ICoreWebView2Frame2> frame,
                                           const std::string& html,
                                           const detail::print_choice& choice) {
  if (m_frame_job) {
    // One at a time: the last receipt still prints.
    tell_too_often();
    return;
  }
  auto job = std::make_unique<frame_job>();
  job->frame = std::move(frame);
  job->choice = choice;
  job->html = to_utf16(html);
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = +[](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == frame_print_ended) {
      if (auto* self =
              reinterpret_cast<window_printing*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        self->end_frame_job(wparam != 0);
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  };
  wc.hInstance = module;
  wc.lpszClassName = frame_view_host_class;
  const auto environment = m_environment;
  if ((!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) || !environment) {
    show_failure(choice.printer);
    return;
  }
  // A child of the window that is never shown: the view it holds is never on screen.
  job->host = unique_window(CreateWindowExW(WS_EX_NOACTIVATE, frame_view_host_class, L"",
                                            WS_CHILD | WS_DISABLED, 0, 0, 800, 600, m_window,
                                            nullptr, module, nullptr));
  if (!job->host) {
    show_failure(choice.printer);
    return;
  }
  SetWindowLongPtrW(job->host.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_frame_job = std::move(job);
  std::weak_ptr<window_printing*> alive = m_alive;
  const HRESULT asked = environment->CreateCoreWebView2Controller(
      m_frame_job->host.get(),
      make_com<controller_completed_handler>([this, alive](HRESULT made,
                                                           ICoreWebView2Controller* controller) {
        if (alive.expired()) {
          if (controller) controller->Close();
          return S_OK;
        }
        on_frame_view(made, controller);
        return S_OK;
      }).get());
  if (FAILED(asked)) {
    std::fprintf(stderr, "cannot make a web view to print a frame's receipt: %s\n",
                 describe_error(static_cast<DWORD>(asked)).c_str());
    end_frame_job(false);
  }
}

void window_printing::on_frame_view(HRESULT made, ICoreWebView2Controller* controller) {
  if (!m_frame_job) {
    if (controller) controller->Close();
    return;
  }
  frame_job& job = *m_frame_job;
  com_ptr<ICoreWebView2Settings> settings;
  if (FAILED(made) || !controller) {
    std::fprintf(stderr, "cannot make a web view to print a frame's receipt: %s\n",
                 describe_error(static_cast<DWORD>(made)).c_str());
    return end_frame_job(false);
  }
  job.controller = com_ptr<ICoreWebView2Controller>::retain(controller);
  if (FAILED(controller->get_CoreWebView2(job.view.put())) || !job.view ||
      FAILED(controller->put_IsVisible(FALSE)) || FAILED(job.view->get_Settings(settings.put())) ||
      !settings || FAILED(settings->put_IsScriptEnabled(FALSE)) ||
      FAILED(settings->put_IsWebMessageEnabled(FALSE))) {
    std::fprintf(stderr, "cannot set up the web view that prints a frame's receipt\n");
    return end_frame_job(false);
  }
  RECT bounds{};
  GetClientRect(job.host.get(), &bounds);
  controller->put_Bounds(bounds);
  std::weak_ptr<window_printing*> alive = m_alive;
  EventRegistrationToken token{};
  // Only the receipt loads: nothing it would go on to (a refresh in its markup).
  job.view->add_NavigationStarting(
      make_com<navigation_starting_handler>([this, alive](
                                                ICoreWebView2*,
                                                ICoreWebView2NavigationStartingEventArgs* args) {
        if (alive.expired() || !m_frame_job || !args) return S_OK;
        if (std::exchange(m_frame_job->loaded, true)) args->put_Cancel(TRUE);
        return S_OK;
      }).get(),
      &token);
  job.view->add_NavigationCompleted(
      make_com<navigation_completed_handler>([this, alive](
                                                 ICoreWebView2*,
                                                 ICoreWebView2NavigationCompletedEventArgs* args) {
        if (alive.expired() || !m_frame_job || !m_frame_job->view) return S_OK;
        BOOL success = FALSE;
        if (!args || FAILED(args->get_IsSuccess(&success)) || !success) {
          std::fprintf(stderr, "cannot load a frame's receipt to print it\n");
          PostMessageW(m_frame_job->host.get(), frame_print_ended, 0, 0);
          return S_OK;
        }
        print_frame_view();
        return S_OK;
      }).get(),
      &token);
  if (const HRESULT loading = job.view->NavigateToString(job.html.c_str()); FAILED(loading)) {
    std::fprintf(stderr, "cannot load a frame's receipt to print it: %s\n",
                 describe_error(static_cast<DWORD>(loading)).c_str());
    end_frame_job(false);
  }
}

void window_printing::print_frame_view() {
  frame_job& job = *m_frame_job;
  const auto environment6 = m_environment.as<ICoreWebView2Environment6>();
  const auto view16 = job.view.as<ICoreWebView2_16>();
  const auto settings = environment6 ? settings_of(*environment6.get(), job.choice)
                                     : com_ptr<ICoreWebView2PrintSettings>();
  const HWND host = job.host.get();
  if (!view16 || !settings) {
    std::fprintf(stderr, "cannot print on %s: the web view cannot print without a dialog\n",
                 job.choice.printer.c_str());
    PostMessageW(host, frame_print_ended, 0, 0);
    return;
  }
  std::weak_ptr<window_printing*> alive = m_alive;
  const HRESULT asked = view16->Print(
      settings.get(),
      make_com<print_completed_handler>([alive, host, printer = job.choice.printer](
                                            HRESULT error, COREWEBVIEW2_PRINT_STATUS status) {
        if (alive.expired()) return S_OK;
        const bool printed = SUCCEEDED(error) && status == COREWEBVIEW2_PRINT_STATUS_SUCCEEDED;
        if (!printed) {
          std::fprintf(stderr, "cannot print a frame on %s: status %d, %s\n", printer.c_str(),
                       static_cast<int>(status), describe_error(static_cast<DWORD>(error)).c_str());
        }
        // Let go of the view once out of its own handler.
        PostMessageW(host, frame_print_ended, printed ? 1 : 0, 0);
        return S_OK;
      }).get());
  if (FAILED(asked)) PostMessageW(host, frame_print_ended, 0, 0);
}

void window_printing::end_frame_job(bool printed) {
  auto job = std::move(m_frame_job);
  if (!job) return;
  const std::string printer = job->choice.printer;
  if (printed) {
    m_bar->show(texts::with_name(texts::printed_on, printer), {}, printed_notice_ms);
    m_focus_page();
    return;
  }
  // The dialog of the hidden view would not show: the frame prints itself with the dialog.
  show_failure(printer, [frame = job->frame] {
    if (frame) frame->PostWebMessageAsJson(L"{\"kasbelo\":\"print-dialog\"}");
  });
}

void window_printing::offer_direct_printing(const std::string& origin,
                                            const detail::print_choice& choice) {
  m_bar->show(texts::with_name(texts::print_directly_offer, choice.printer),
              {{texts::yes,
                [this, origin, choice] {
                  if (auto kept = m_keeper.choices().keep(origin, choice); !kept) {
                    std::fprintf(stderr, "cannot keep the chosen printer: %s\n",
                                 kept.failure().message.c_str());
                  }
                  m_focus_page();
                }},
               {texts::no, [this] {
                  m_gate.on_offer_declined();
                  m_focus_page();
                }}});
}

}  // namespace platform::win32
