// SPDX-License-Identifier: MIT
#include "printing.h"

#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/print_scripts.h"
#include "common/user_texts.h"
#include "gtk_ptr.h"
#include "message_bar.h"
#include "url/url.h"
#include "view_frame.h"

namespace platform::gtk {

namespace {

using clock = detail::print_gate::clock;

constexpr const char* printing_key = "kasbelo-printing";
// On a user content manager (a pop-up may share its opener's): when a frame last said it prints.
constexpr const char* frame_word_key = "kasbelo-frame-print-word";
constexpr const char* frame_print_handler = "kasbeloFramePrint";
// How long a frame's word that it prints stays good for the print request that follows it.
constexpr std::chrono::milliseconds frame_word_lifetime{2000};
// How long the notice of a print that went stays.
constexpr unsigned printed_notice_seconds = 4;

// A frame's print() cannot be told from the page's in WebKit's "print" signal, which prints the
// page's main document unless the dialog is left to WebKit (it then prints the frame). A frame
// says it prints, and prints once the word is taken (the answer to its message), so that its
// receipt is never swapped for the page around it. Before the word, it asks our own world's
// script in the frame (page_size_script_rest) to hand over the frame's document, which alone may
// send the print past the dialog: the page can neither forge that document nor its origin.
constexpr const char* frame_print_script = R"((() => {
  if (window === window.top) return;
  const print = window.print;
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.kasbeloFramePrint;
  if (!handler || typeof print !== 'function') return;
  const post = handler.postMessage.bind(handler);
  const ask = EventTarget.prototype.dispatchEvent.bind(document);
  window.print = function () {
    try { ask(new Event('kasbelo-frame-print')); } catch (e) {}
    let taken = null;
    try { taken = post(''); } catch (e) {}
    if (!taken || typeof taken.then !== 'function') return print.call(window);
    const go = () => print.call(window);
    taken.then(go, go);
  };
})();)";

// The size the page asks its printed pages to be (CSS @page size), in millimetres, told by the
// page's top document when it is parsed and again when it has loaded (its style sheets too).
// WebKit prints on the paper of the page setup whatever the page asks: a receipt of a 58 or 80 mm
// roll is printed on paper of its own size instead.
// In a frame that prints, the same script hands over the frame's document (its markup as it
// stands, scripts left out, its base URL, origin and asked size) so that it can print alone; a
// document over the cap is refused by its size only.
constexpr const char* page_size_key = "kasbelo-page-size";
constexpr const char* page_size_world = "kasbelo-printing";
constexpr const char* page_size_handler = "kasbeloPageSize";
constexpr const char* frame_document_key = "kasbelo-frame-document";
constexpr const char* frame_document_handler = "kasbeloFrameDocument";
// Follows the shared page_reading_functions inside the script's own function scope.
constexpr const char* page_size_script_rest = R"(
  const tell = () => {
    const mm = asked_page_mm();
    const where = window === window.top ? 'top' : 'frame';
    window.webkit.messageHandlers.kasbeloPageSize.postMessage(where + (mm ? ' ' + mm.join(' ') : ''));
  };
  tell();
  addEventListener('load', tell);
  if (window === window.top) return;
  document.addEventListener('kasbelo-frame-print', () => {
    const hand = window.webkit.messageHandlers.kasbeloFrameDocument;
    const html = document_copy(false);
    if (html === null) return;
    if (html.length > LIMIT) {
      hand.postMessage({origin: self.origin, refused: html.length});
      return;
    }
    const mm = asked_page_mm();
    hand.postMessage({origin: self.origin, base: document.baseURI, html,
                      width: mm ? mm[0] : 0, height: mm ? mm[1] : 0});
  });
})();)";

struct paper_size {
  double width_mm = 0, height_mm = 0;
};

bool is_paper_size(double width_mm, double height_mm) {
  return std::isfinite(width_mm) && std::isfinite(height_mm) && width_mm > 0 && height_mm > 0 &&
         width_mm < 2000 && height_mm < 2000;
}

// The sizes the top document and the frame that told last asked for (a store loads its receipt's
// frame just before it prints it).
struct asked_sizes {
  std::optional<paper_size> top, frame;
};

asked_sizes* asked_sizes_of(WebKitWebView* view) {
  return static_cast<asked_sizes*>(
      g_object_get_data(G_OBJECT(webkit_web_view_get_user_content_manager(view)), page_size_key));
}

void on_page_size(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer) {
  auto* sizes = static_cast<asked_sizes*>(g_object_get_data(G_OBJECT(content), page_size_key));
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!sizes || !jsc_value_is_string(value)) return;
  g_string_ptr text(jsc_value_to_string(value));
  const std::string_view told(text.get());
  auto& kept = told.starts_with("top") ? sizes->top : sizes->frame;
  kept.reset();
  const auto space = told.find(' ');
  if (space == std::string_view::npos) return;  // it asks for no size
  paper_size size;
  if (std::sscanf(text.get() + space, "%lf %lf", &size.width_mm, &size.height_mm) == 2 &&
      is_paper_size(size.width_mm, size.height_mm)) {
    kept = size;
  }
}

// `choice` on the paper `asked`, when a document asked for one.
detail::print_choice on_paper(detail::print_choice choice, const std::optional<paper_size>& asked) {
  if (!asked) return choice;
  choice.paper = "custom";
  choice.paper_width_mm = asked->width_mm;
  choice.paper_height_mm = asked->height_mm;
  choice.landscape = false;
  return choice;
}

// `choice` on the paper the document asked for (the top one's, or the frame's that told last),
// when it asked.
detail::print_choice on_asked_paper(detail::print_choice choice, WebKitWebView* view,
                                    bool from_frame) {
  auto* sizes = asked_sizes_of(view);
  return on_paper(std::move(choice), !sizes       ? std::nullopt
                                     : from_frame ? sizes->frame
                                                  : sizes->top);
}

// A frame's document as our world's script in the frame handed it over when the frame printed,
// for the print request that follows (kept on the user content manager, as the frame's word).
struct handed_document {
  clock::time_point at;
  std::string origin;  // the frame's own (an about:blank frame's is its parent's)
  std::string base_uri, html;
  std::optional<paper_size> size;
};

std::string string_property(JSCValue* object, const char* name) {
  auto value = adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  g_string_ptr text(jsc_value_to_string(value.get()));
  return text ? std::string(text.get()) : std::string();
}

double number_property(JSCValue* object, const char* name) {
  auto value = adopt(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0;
}

void on_frame_document(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                       gpointer) {
  auto* handed = static_cast<std::optional<handed_document>*>(
      g_object_get_data(G_OBJECT(content), frame_document_key));
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!handed) return;
  handed->reset();
  if (!jsc_value_is_object(value)) return;
  const std::string origin = string_property(value, "origin");
  if (const double refused = number_property(value, "refused"); refused > 0) {
    std::fprintf(stderr,
                 "a frame of %s printed a document of %.0f characters, over the %zu a direct "
                 "print takes: it prints through the dialog\n",
                 origin.c_str(), refused, detail::max_handed_document_bytes);
    return;
  }
  handed_document document{clock::now(), origin, string_property(value, "base"),
                           string_property(value, "html"), std::nullopt};
  if (document.html.size() > detail::max_handed_document_bytes) {
    std::fprintf(stderr,
                 "a frame of %s printed a document of %zu bytes, over the %zu a direct print "
                 "takes: it prints through the dialog\n",
                 origin.c_str(), document.html.size(), detail::max_handed_document_bytes);
    return;
  }
  const double width = number_property(value, "width"), height = number_property(value, "height");
  if (is_paper_size(width, height)) document.size = paper_size{width, height};
  *handed = std::move(document);
}

struct frame_print;

// What one view's printing keeps; lives as long as the view.
struct view_printing {
  GtkWindow* window;
  WebKitWebView* view;
  print_keeper* keeper;
  print_hook may_print_directly;
  detail::print_gate gate;
  GtkWidget* offer_bar = nullptr;    // one offer at a time
  GtkWidget* refusal_bar = nullptr;  // one "too many prints" bar at a time
  // Frames' receipts being printed alone (print_frame_directly), each by its number.
  std::vector<std::pair<unsigned, std::shared_ptr<frame_print>>> frame_prints;
  unsigned frame_prints_made = 0;

  view_printing(GtkWindow* w, WebKitWebView* v, print_keeper* k, print_hook may)
      : window(w), view(v), keeper(k), may_print_directly(std::move(may)), gate(k->pace()) {}
  view_printing(const view_printing&) = delete;
  ~view_printing() {
    for (GtkWidget** bar : {&offer_bar, &refusal_bar}) {
      if (*bar) g_object_remove_weak_pointer(G_OBJECT(*bar), reinterpret_cast<gpointer*>(bar));
    }
  }
};

// A view that may be gone by the time a print ends.
struct weak_view {
  explicit weak_view(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
  weak_view(const weak_view&) = delete;
  ~weak_view() { g_weak_ref_clear(&ref); }
  g_object_ptr<WebKitWebView> get() {
    return g_object_ptr<WebKitWebView>(static_cast<WebKitWebView*>(g_weak_ref_get(&ref)));
  }
  GWeakRef ref;
};

view_printing* printing_of(WebKitWebView* view) {
  return view ? static_cast<view_printing*>(g_object_get_data(G_OBJECT(view), printing_key))
              : nullptr;
}

// The origin of the view's page when it is the store's, which may print directly.
std::optional<std::string> store_origin_of(const view_printing& p) {
  const char* uri = webkit_web_view_get_uri(p.view);
  auto page = url::parse(uri ? uri : "");
  if (!page || !p.may_print_directly || p.may_print_directly(*page) != policy::allow) {
    return std::nullopt;
  }
  return page->origin();
}

double mm(double v) { return std::round(v * 100) / 100; }

detail::print_choice choice_of(GtkPrintSettings* settings, GtkPageSetup* setup) {
  detail::print_choice c;
  if (const char* printer = gtk_print_settings_get_printer(settings)) c.printer = printer;
  GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup);
  c.paper = paper ? gtk_paper_size_get_name(paper) : "";
  c.paper_width_mm = mm(paper ? gtk_paper_size_get_width(paper, GTK_UNIT_MM) : 0);
  c.paper_height_mm = mm(paper ? gtk_paper_size_get_height(paper, GTK_UNIT_MM) : 0);
  c.margin_top_mm = mm(gtk_page_setup_get_top_margin(setup, GTK_UNIT_MM));
  c.margin_bottom_mm = mm(gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_MM));
  c.margin_left_mm = mm(gtk_page_setup_get_left_margin(setup, GTK_UNIT_MM));
  c.margin_right_mm = mm(gtk_page_setup_get_right_margin(setup, GTK_UNIT_MM));
  c.scale_percent = gtk_print_settings_get_scale(settings);
  c.copies = gtk_print_settings_get_n_copies(settings);
  const auto orientation = gtk_page_setup_get_orientation(setup);
  c.landscape = orientation == GTK_PAGE_ORIENTATION_LANDSCAPE ||
                orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
  return c;
}

// Puts `choice` on `operation`: its printer and copies, and the paper it was chosen with.
void apply_choice(WebKitPrintOperation* operation, const detail::print_choice& c) {
  auto settings = adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), c.printer.c_str());
  gtk_print_settings_set_n_copies(settings.get(), c.copies);
  gtk_print_settings_set_scale(settings.get(), c.scale_percent);
  const auto orientation =
      c.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
  gtk_print_settings_set_orientation(settings.get(), orientation);
  GtkPaperSize* paper = gtk_paper_size_new_custom(c.paper.c_str(), c.paper.c_str(),
                                                  c.paper_width_mm, c.paper_height_mm, GTK_UNIT_MM);
  gtk_print_settings_set_paper_size(settings.get(), paper);
  auto setup = adopt(gtk_page_setup_new());
  gtk_page_setup_set_paper_size(setup.get(), paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(setup.get(), orientation);
  gtk_page_setup_set_top_margin(setup.get(), c.margin_top_mm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), c.margin_bottom_mm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), c.margin_left_mm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), c.margin_right_mm, GTK_UNIT_MM);
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, setup.get());
}

// Whether the printer `name` can take a print now (not gone, stopped or refusing jobs). Asked of
// the print system before each direct print, so that a stopped queue is told at once and nothing
// waits in it unseen.
bool printer_takes_jobs(const std::string& name) {
  struct search {
    const std::string* name;
    bool found = false, ready = false;
  } s{&name};
  gtk_enumerate_printers(
      +[](GtkPrinter* printer, gpointer data) -> gboolean {
        auto& wanted = *static_cast<search*>(data);
        if (*wanted.name != gtk_printer_get_name(printer)) return FALSE;
        wanted.found = true;
        wanted.ready = !gtk_printer_is_paused(printer) && gtk_printer_is_accepting_jobs(printer);
        // GTK asks the system bus about each printer it lists and warns when the printer goes
        // before the answer came: the printer is kept a while past the listing.
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 10, +[](gpointer) { return G_SOURCE_REMOVE; },
            g_object_ref(printer), g_object_unref);
        return TRUE;
      },
      &s, nullptr, TRUE);
  return s.found && s.ready;
}

// A bar over the page of `view` with `text`; returns it (for buttons), or null without a frame.
message_bar* show_print_bar(WebKitWebView* view, const std::string& text) {
  message_bar& bar = message_bar::make();
  bar.set_text(text);
  if (!show_bar(view, bar.widget(), bar_edge::top)) {
    gtk_widget_destroy(bar.widget());
    return nullptr;
  }
  return &bar;
}

void show_printed_notice(WebKitWebView* view, const std::string& printer) {
  message_bar* bar =
      show_print_bar(view, platform::texts::with_name(platform::texts::printed_on, printer));
  if (!bar) return;
  auto* ref = static_cast<GWeakRef*>(g_malloc0(sizeof(GWeakRef)));
  g_weak_ref_init(ref, bar->widget());
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, printed_notice_seconds,
      +[](gpointer data) -> gboolean {
        if (const auto widget =
                adopt(static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data))))) {
          gtk_widget_destroy(widget.get());
        }
        return G_SOURCE_REMOVE;
      },
      ref,
      +[](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
      });
}

// The bar of a print that failed on `printer`; its button prints again through the dialog, the
// page of `view` or, with `retry`, what `retry` prints.
void show_failure(WebKitWebView* view, const std::string& printer,
                  std::function<void()> retry = {}) {
  message_bar* bar =
      show_print_bar(view, platform::texts::with_name(platform::texts::print_failed, printer));
  if (!bar) return;
  GtkWidget* widget = bar->widget();
  if (!retry) retry = [view] { print_with_dialog(view); };
  bar->add_button(std::string(platform::texts::print_with_dialog).c_str(), true,
                  [widget, retry = std::move(retry)] {
                    const auto again = retry;  // the bar's copy goes with it
                    gtk_widget_destroy(widget);
                    again();
                  });
}

void offer_direct_printing(view_printing& p, const std::string& origin,
                           const detail::print_choice& choice) {
  if (p.offer_bar) return;
  message_bar* bar = show_print_bar(
      p.view, platform::texts::with_name(platform::texts::print_directly_offer, choice.printer));
  if (!bar) return;
  p.offer_bar = bar->widget();
  g_object_add_weak_pointer(G_OBJECT(p.offer_bar), reinterpret_cast<gpointer*>(&p.offer_bar));
  GtkWidget* widget = bar->widget();
  view_printing* self = &p;
  bar->add_button(std::string(platform::texts::yes).c_str(), true, [self, widget, origin, choice] {
    if (auto kept = self->keeper->choices().keep(origin, choice); !kept) {
      std::fprintf(stderr, "cannot keep the chosen printer: %s\n", kept.failure().message.c_str());
    }
    gtk_widget_destroy(widget);
  });
  bar->add_button(std::string(platform::texts::no).c_str(), false, [self, widget] {
    self->gate.on_offer_declined();
    gtk_widget_destroy(widget);
  });
  bar->on_close([self] { self->gate.on_offer_declined(); });
}

// Follows a print that went through the dialog: after one that succeeded for the store, the
// merchant may keep its printer and settings.
void follow_dialog_print(view_printing& p, WebKitPrintOperation* operation,
                         std::optional<std::string> store_origin) {
  struct followed {
    weak_view view;
    std::optional<std::string> origin;
    bool failed = false;
  };
  gpointer state = hand_to_c(
      std::unique_ptr<followed>(new followed{weak_view(p.view), std::move(store_origin)}));
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer d) {
                     static_cast<followed*>(d)->failed = true;
                   }),
                   state);
  g_signal_connect_data(
      operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer d) {
        auto& f = *static_cast<followed*>(d);
        auto view = f.view.get();
        view_printing* printing = printing_of(view.get());
        if (!printing) return;
        const bool chosen = f.origin && printing->keeper->choices().for_origin(*f.origin);
        GtkPrintSettings* settings = webkit_print_operation_get_print_settings(op);
        GtkPageSetup* setup = webkit_print_operation_get_page_setup(op);
        if (!settings || !setup ||
            !printing->gate.should_offer(!f.failed, f.origin.has_value(), chosen)) {
          return;
        }
        const auto choice = choice_of(settings, setup);
        if (choice.printer.empty()) return;
        offer_direct_printing(*printing, *f.origin, choice);
      }),
      state, +[](gpointer d, GClosure*) { destroy_handed<followed>(d); }, G_CONNECT_DEFAULT);
}

// The direct print of the page's main document on the chosen printer.
void print_directly(view_printing& p, WebKitPrintOperation* operation,
                    const detail::print_choice& choice) {
  if (!printer_takes_jobs(choice.printer)) {
    show_failure(p.view, choice.printer);
    return;
  }
  apply_choice(operation, on_asked_paper(choice, p.view, false));
  struct outcome {
    weak_view view;
    std::string printer;
    bool failed = false;
  };
  gpointer state =
      hand_to_c(std::unique_ptr<outcome>(new outcome{weak_view(p.view), choice.printer}));
  g_signal_connect(
      operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer d) {
        auto& o = *static_cast<outcome*>(d);
        o.failed = true;
        std::fprintf(stderr, "%s\n", error_from("cannot print on " + o.printer, e).message.c_str());
      }),
      state);
  g_signal_connect_data(
      operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer d) {
        auto& o = *static_cast<outcome*>(d);
        auto view = o.view.get();
        if (!view) return;
        if (o.failed) {
          show_failure(view.get(), o.printer);
        } else {
          show_printed_notice(view.get(), o.printer);
        }
      }),
      state, +[](gpointer d, GClosure*) { destroy_handed<outcome>(d); }, G_CONNECT_DEFAULT);
  webkit_print_operation_print(operation);
}

// How long a frame's receipt may take to load in our own view before its print is told failed.
constexpr unsigned frame_load_seconds = 10;
// On a frame's receipt's view, once its document committed: nothing loads in it any more.
constexpr const char* receipt_committed_key = "kasbelo-receipt-committed";

// A web view in no container, which would otherwise hold it: ours is its one reference.
void destroy_hidden_view(WebKitWebView* view) {
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}
using hidden_view_ptr = detail::unique_pointer<WebKitWebView, destroy_hidden_view>;

// A frame's receipt printed alone: the document the frame handed over, loaded in a web view of
// ours that is never shown (it is in no window, so never mapped) and runs no script, so that
// nothing of the receipt runs twice; printed once loaded, as the page's own direct print is.
// WebKit prints only a view's main document without a dialog, hence a view of the frame's own.
struct frame_print {
  frame_print(WebKitWebView* page_view, unsigned n, detail::print_choice c)
      : page(page_view), number(n), choice(std::move(c)) {}
  frame_print(const frame_print&) = delete;
  ~frame_print() { let_go(); }

  // Stops following the view and its print; the view itself stays for a print with the dialog.
  void let_go() {
    timeout.reset();
    if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
    if (operation) g_signal_handlers_disconnect_by_data(operation.get(), this);
  }

  weak_view page;  // its bars go over it
  unsigned number;
  detail::print_choice choice;  // on the frame's own paper
  hidden_view_ptr view;
  g_object_ptr<WebKitPrintOperation> operation;
  source_id timeout;
  bool over = false, failed = false;
};

// Ends `job`: tells the merchant how it went and lets it go once the signal that ended it has
// returned. A failed one is kept by its bar, whose button prints the same document through the
// dialog.
void end_frame_print(frame_print& job, bool printed) {
  if (std::exchange(job.over, true)) return;
  job.let_go();
  auto page = job.page.get();
  view_printing* p = printing_of(page.get());
  if (!p) return;
  const auto found = std::find_if(p->frame_prints.begin(), p->frame_prints.end(),
                                  [&](const auto& entry) { return entry.first == job.number; });
  if (found == p->frame_prints.end()) return;
  std::shared_ptr<frame_print> kept = found->second;
  p->frame_prints.erase(found);
  if (printed) {
    show_printed_notice(page.get(), job.choice.printer);
  } else {
    show_failure(page.get(), job.choice.printer, [kept] {
      auto again = adopt(webkit_print_operation_new(kept->view.get()));
      apply_choice(again.get(), kept->choice);
      auto over = kept->page.get();
      GtkWidget* toplevel = over ? gtk_widget_get_toplevel(GTK_WIDGET(over.get())) : nullptr;
      // The view must outlive the print the dialog starts.
      g_object_set_data_full(G_OBJECT(again.get()), "kasbelo-frame-print",
                             hand_to_c(std::make_unique<std::shared_ptr<frame_print>>(kept)),
                             &destroy_handed<std::shared_ptr<frame_print>>);
      webkit_print_operation_run_dialog(again.get(),
                                        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    });
  }
  // Not from inside the view's or the operation's own signal.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, +[](gpointer) { return G_SOURCE_REMOVE; },
      hand_to_c(std::make_unique<std::shared_ptr<frame_print>>(std::move(kept))),
      &destroy_handed<std::shared_ptr<frame_print>>);
}

void print_loaded_frame(frame_print& job) {
  if (!printer_takes_jobs(job.choice.printer)) {
    end_frame_print(job, false);
    return;
  }
  job.timeout.reset();
  job.operation = adopt(webkit_print_operation_new(job.view.get()));
  apply_choice(job.operation.get(), job.choice);
  g_signal_connect(
      job.operation.get(), "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer d) {
        auto& j = *static_cast<frame_print*>(d);
        j.failed = true;
        std::fprintf(stderr, "%s\n",
                     error_from("cannot print a frame on " + j.choice.printer, e).message.c_str());
      }),
      &job);
  g_signal_connect(job.operation.get(), "finished",
                   G_CALLBACK(+[](WebKitPrintOperation*, gpointer d) {
                     auto& j = *static_cast<frame_print*>(d);
                     end_frame_print(j, !j.failed);
                   }),
                   &job);
  webkit_print_operation_print(job.operation.get());
}

// The direct print of a frame's handed document on the chosen printer, on the frame's own paper.
void print_frame_directly(view_printing& p, const handed_document& document,
                          const detail::print_choice& choice) {
  auto job =
      std::make_shared<frame_print>(p.view, ++p.frame_prints_made, on_paper(choice, document.size));
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings.get(),
      webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(p.view)));
  job->view = hidden_view_ptr(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(p.view),
                   "settings", settings.get(), nullptr))));
  WebKitWebView* view = job->view.get();
  // Only the receipt itself loads: no page it would go on to, no frame of its own, no pop-up;
  // for as long as the view lives (a failed print keeps it for the dialog).
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         g_object_get_data(G_OBJECT(v), receipt_committed_key)) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer d) {
                     auto& j = *static_cast<frame_print*>(d);
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       g_object_set_data(G_OBJECT(v), receipt_committed_key, v);
                     }
                     if (event == WEBKIT_LOAD_FINISHED && !j.failed) print_loaded_frame(j);
                   }),
                   job.get());
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* e,
                                  gpointer d) -> gboolean {
                     auto& j = *static_cast<frame_print*>(d);
                     j.failed = true;
                     std::fprintf(stderr, "%s\n",
                                  error_from("cannot load a frame's receipt to print from " +
                                                 std::string(uri ? uri : ""),
                                             e)
                                      .message.c_str());
                     end_frame_print(j, false);
                     return TRUE;
                   }),
                   job.get());
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer d) {
                     end_frame_print(*static_cast<frame_print*>(d), false);
                   }),
                   job.get());
  job->timeout = source_id(g_timeout_add_seconds(
      frame_load_seconds,
      +[](gpointer d) -> gboolean {
        auto& j = *static_cast<frame_print*>(d);
        (void)j.timeout.release();  // ended by returning G_SOURCE_REMOVE
        std::fprintf(stderr, "a frame's receipt did not load within %u s: not printed\n",
                     frame_load_seconds);
        end_frame_print(j, false);
        return G_SOURCE_REMOVE;
      },
      job.get()));
  p.frame_prints.emplace_back(job->number, job);
  webkit_web_view_load_html(view, document.html.c_str(), document.base_uri.c_str());
}

// The print dialogs that show, each kept in a window group of its own: WebKit runs them modal,
// and GTK drops a close request for any window outside the group of a modal dialog, so that a
// close of the window under a print dialog would be lost.
gboolean on_window_shown(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* shown = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(shown) || g_strcmp0(G_OBJECT_TYPE_NAME(shown), "GtkPrintUnixDialog") != 0) {
    return TRUE;
  }
  auto group = adopt(gtk_window_group_new());
  gtk_window_group_add_window(group.get(), GTK_WINDOW(shown));
  return TRUE;
}

void keep_print_dialogs_apart() {
  static bool hooked = false;
  if (std::exchange(hooked, true)) return;
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, &on_window_shown, nullptr,
                             nullptr);
}

}  // namespace

print_keeper::print_keeper(std::string file) : m_choices(std::move(file)) {
  // Asked without a cancellable and before any listing, so that this is the request that makes
  // the connection; not waited for, so that a slow bus slows no start. Without a system bus
  // GTK's print system says so itself, at its first listing.
  static bool asked = false;
  if (std::exchange(asked, true)) return;
  g_bus_get(
      G_BUS_TYPE_SYSTEM, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        static g_object_ptr<GDBusConnection> system_bus;
        system_bus = adopt(g_bus_get_finish(result, nullptr));
      },
      nullptr);
}

GtkWidget* print_dialog_over(GtkWindow* window) {
  GtkWidget* found = nullptr;
  const g_list_ptr toplevels(gtk_window_list_toplevels());
  for (GList* t = toplevels.get(); t && !found; t = t->next) {
    auto* w = GTK_WINDOW(t->data);
    if (gtk_window_get_transient_for(w) == window && gtk_widget_get_visible(GTK_WIDGET(w)) &&
        g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog") == 0) {
      found = GTK_WIDGET(w);
    }
  }
  return found;
}

namespace {

// A close request while a print dialog shows: the dialog is cancelled, and once it is gone the
// window is asked to close again, as the close rule says (the page may ask to stay).
gboolean on_close_request(GtkWidget* window, GdkEvent*, gpointer) {
  GtkWidget* dialog = print_dialog_over(GTK_WINDOW(window));
  if (!dialog) return FALSE;
  auto* again = static_cast<GWeakRef*>(g_malloc0(sizeof(GWeakRef)));
  g_weak_ref_init(again, window);
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        // After WebKit's print call has returned and the page runs again.
        auto* ref = static_cast<GWeakRef*>(data);
        auto* moved = static_cast<GWeakRef*>(g_malloc0(sizeof(GWeakRef)));
        g_weak_ref_init(moved, adopt(static_cast<GObject*>(g_weak_ref_get(ref))).get());
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer d) -> gboolean {
              if (const auto target =
                      adopt(static_cast<GtkWindow*>(g_weak_ref_get(static_cast<GWeakRef*>(d))))) {
                gtk_window_close(target.get());
              }
              return G_SOURCE_REMOVE;
            },
            moved,
            +[](gpointer d) {
              g_weak_ref_clear(static_cast<GWeakRef*>(d));
              g_free(d);
            });
      }),
      again,
      +[](gpointer d, GClosure*) {
        g_weak_ref_clear(static_cast<GWeakRef*>(d));
        g_free(d);
      },
      G_CONNECT_DEFAULT);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return TRUE;
}

// The page's own print() (or a frame's). Returning FALSE leaves the dialog to WebKit, which then
// prints the document that asked, frame or page.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
  auto* p = printing_of(view);
  if (!p) return FALSE;
  const auto now = clock::now();
  auto* word = static_cast<clock::time_point*>(
      g_object_get_data(G_OBJECT(webkit_web_view_get_user_content_manager(view)), frame_word_key));
  const bool from_frame = word && now - *word <= frame_word_lifetime;
  if (word) *word = clock::time_point{};
  // The frame's document, handed over just before its word.
  std::optional<handed_document> handed;
  if (auto* kept = static_cast<std::optional<handed_document>*>(g_object_get_data(
          G_OBJECT(webkit_web_view_get_user_content_manager(view)), frame_document_key))) {
    if (from_frame && *kept && now - (*kept)->at <= frame_word_lifetime) handed = std::move(*kept);
    kept->reset();
  }
  const auto origin = store_origin_of(*p);
  std::optional<detail::print_choice> chosen;
  if (origin) chosen = p->keeper->choices().for_origin(*origin);
  // A frame is the store's when the document it handed over is of the store page's origin.
  const bool of_store = origin && (!from_frame || (handed && handed->origin == *origin));
  const detail::print_request request{detail::print_source::page, of_store, chosen.has_value()};
  switch (p->gate.on_print(request, now)) {
    case detail::print_verdict::refuse:
      return TRUE;
    case detail::print_verdict::refuse_with_notice:
      if (!p->refusal_bar) {
        if (message_bar* bar =
                show_print_bar(view, std::string(platform::texts::print_too_often))) {
          p->refusal_bar = bar->widget();
          g_object_add_weak_pointer(G_OBJECT(p->refusal_bar),
                                    reinterpret_cast<gpointer*>(&p->refusal_bar));
        }
      }
      return TRUE;
    case detail::print_verdict::direct:
      if (from_frame) {
        print_frame_directly(*p, *handed, *chosen);
      } else {
        print_directly(*p, operation, *chosen);
      }
      return TRUE;
    case detail::print_verdict::dialog:
      break;
  }
  if (chosen) apply_choice(operation, on_asked_paper(*chosen, view, from_frame));
  follow_dialog_print(*p, operation, origin);
  return FALSE;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
  auto* p = printing_of(view);
  if (!p) return FALSE;
  // The actions live as long as the menu's items; the view outlives its menu.
  auto add = [&](std::string_view label, const char* name, std::function<void()> run) {
    auto action = adopt(g_simple_action_new(name, nullptr));
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer f) {
          (*static_cast<std::function<void()>*>(f))();
        }),
        hand_to_c(std::make_unique<std::function<void()>>(std::move(run))),
        +[](gpointer f, GClosure*) { destroy_handed<std::function<void()>>(f); },
        G_CONNECT_DEFAULT);
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                        std::string(label).c_str(), nullptr));
  };
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  add(platform::texts::print_page, "kasbelo-print", [view] { print_with_dialog(view); });
  if (auto origin = store_origin_of(*p); origin && p->keeper->choices().for_origin(*origin)) {
    add(platform::texts::stop_printing_directly, "kasbelo-stop-printing-directly",
        [keeper = p->keeper, o = *origin] {
          if (auto forgotten = keeper->choices().forget(o); !forgotten) {
            std::fprintf(stderr, "cannot forget the chosen printer: %s\n",
                         forgotten.failure().message.c_str());
          }
        });
  }
  return FALSE;
}

gboolean on_frame_print_word(WebKitUserContentManager* content, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer) {
  if (auto* word =
          static_cast<clock::time_point*>(g_object_get_data(G_OBJECT(content), frame_word_key))) {
    *word = clock::now();
  }
  auto done = adopt(jsc_value_new_undefined(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, done.get());
  return TRUE;
}

}  // namespace

void take_printing(GtkWindow* window, WebKitWebView* view, print_keeper* keeper,
                   print_hook may_print_directly) {
  if (!keeper) return;
  keep_print_dialogs_apart();
  g_object_set_data_full(G_OBJECT(view), printing_key,
                         hand_to_c(std::make_unique<view_printing>(window, view, keeper,
                                                                   std::move(may_print_directly))),
                         &destroy_handed<view_printing>);
  // Gone with the view's widget, while its bars are still whole.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                     g_object_set_data(G_OBJECT(v), printing_key, nullptr);
                   }),
                   nullptr);
  g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_STARTED) return;
                     if (auto* p = printing_of(v)) p->gate.on_load_started();
                   }),
                   nullptr);
  for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, input, G_CALLBACK(+[](GtkWidget* v, GdkEvent*, gpointer) -> gboolean {
                       if (auto* p = printing_of(WEBKIT_WEB_VIEW(v))) {
                         p->gate.on_user_input(clock::now());
                       }
                       return FALSE;  // the page still gets it
                     }),
                     nullptr);
  }
  // Before the window's own close handling, which would wait for a page held by the dialog.
  g_signal_connect(window, "delete-event", G_CALLBACK(&on_close_request), nullptr);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (g_object_get_data(G_OBJECT(content), frame_word_key)) return;  // shared with the opener
  g_object_set_data_full(G_OBJECT(content), frame_word_key,
                         hand_to_c(std::make_unique<clock::time_point>()),
                         &destroy_handed<clock::time_point>);
  g_object_set_data_full(G_OBJECT(content), page_size_key,
                         hand_to_c(std::make_unique<asked_sizes>()), &destroy_handed<asked_sizes>);
  WebKitUserScript* frame_script =
      webkit_user_script_new(frame_print_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, frame_script);
  webkit_user_script_unref(frame_script);
  if (webkit_user_content_manager_register_script_message_handler_with_reply(
          content, frame_print_handler, nullptr)) {
    g_signal_connect(content, "script-message-with-reply-received::kasbeloFramePrint",
                     G_CALLBACK(&on_frame_print_word), nullptr);
  }
  // In a world of ours: the page can neither see the script nor post its size for it.
  std::string size_source =
      "(() => {" + std::string(detail::page_reading_functions) + page_size_script_rest;
  size_source.replace(size_source.find("LIMIT"), 5,
                      std::to_string(detail::max_handed_document_bytes));
  WebKitUserScript* size_script = webkit_user_script_new_for_world(
      size_source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, page_size_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, size_script);
  webkit_user_script_unref(size_script);
  if (webkit_user_content_manager_register_script_message_handler_in_world(
          content, page_size_handler, page_size_world)) {
    g_signal_connect(content, "script-message-received::kasbeloPageSize", G_CALLBACK(&on_page_size),
                     nullptr);
  }
  g_object_set_data_full(G_OBJECT(content), frame_document_key,
                         hand_to_c(std::make_unique<std::optional<handed_document>>()),
                         &destroy_handed<std::optional<handed_document>>);
  if (webkit_user_content_manager_register_script_message_handler_in_world(
          content, frame_document_handler, page_size_world)) {
    g_signal_connect(content, "script-message-received::kasbeloFrameDocument",
                     G_CALLBACK(&on_frame_document), nullptr);
  }
}

void print_with_dialog(WebKitWebView* view) {
  auto operation = adopt(webkit_print_operation_new(view));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  if (auto* p = printing_of(view)) {
    const auto origin = store_origin_of(*p);
    if (origin) {
      if (auto chosen = p->keeper->choices().for_origin(*origin)) {
        apply_choice(operation.get(), *chosen);
      }
    }
    follow_dialog_print(*p, operation.get(), origin);
  }
  webkit_print_operation_run_dialog(operation.get(), parent);
}

}  // namespace platform::gtk
