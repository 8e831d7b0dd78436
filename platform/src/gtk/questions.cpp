// SPDX-License-Identifier: MIT
#include "questions.h"

#include <memory>
#include <string>
#include <utility>

#include "common/user_texts.h"
#include "gtk_ptr.h"
#include "notice.h"

namespace platform::gtk {

namespace {

// The two keys name slots in a view's GObject data, so dialog counts and the stay hook belong to
// one view and go with it. No table of views has to be kept here.
constexpr const char* dialog_state_key = "kasbelo-script-dialogs";
constexpr const char* stay_hook_key = "kasbelo-stay-chosen";
// GTK's own response ids are negative, so this positive one cannot be mistaken for OK, Cancel or a
// closed window.
constexpr int stop_dialogs_response = 1;

// Owned by the "response" handler of one question. An emptied `answered` marks the question as
// answered, which keeps it to one answer.
struct pending_answer {
  std::function<void(int)> answered;
  int safe_response;
};

// What a view's pages did with dialogs since the last page came.
struct dialog_state {
  // Counts alerts, confirms and prompts that were shown. Questions about leaving the page and
  // dialogs refused after a stop are not counted.
  unsigned shown = 0;
  bool is_stopped = false;
};

// Makes the state at the first call for a view and hands it to the view, which frees it. The
// reference stays good as long as the view lives, since a new page overwrites the value in place.
dialog_state& state_of(WebKitWebView* view) {
  auto* s = static_cast<dialog_state*>(g_object_get_data(G_OBJECT(view), dialog_state_key));
  if (!s) {
    gpointer made = hand_to_c(std::make_unique<dialog_state>());
    g_object_set_data_full(G_OBJECT(view), dialog_state_key, made, &destroy_handed<dialog_state>);
    s = static_cast<dialog_state*>(made);
  }
  return *s;
}

void tell_stay_chosen(WebKitWebView* view) {
  auto* hook =
      static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(view), stay_hook_key));
  if (hook && *hook) (*hook)();
}

// Answers a dialog of a page whose dialogs the merchant stopped, as cancelled.
void answer_cancelled(WebKitScriptDialog* dialog) {
  // Only a confirm needs an explicit no. An alert has no answer, and a prompt whose text is never
  // set reads as cancelled.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  }
}

// Returning TRUE tells WebKit that the dialog is handled, so its own is not shown. The answer
// comes later, through the function given to ask_merchant.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool is_leave_question = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  dialog_state& state = state_of(view);
  // The question about leaving passes by both the stop and the count: silencing a page's dialogs
  // must not decide whether unsaved work is dropped.
  if (!is_leave_question) {
    if (state.is_stopped) {
      answer_cancelled(dialog);
      return TRUE;
    }
    ++state.shown;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view that is in no window, the toplevel is not a GtkWindow; the question then shows
  // without a parent.
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  const gchar* said = webkit_script_dialog_get_message(dialog);
  const std::string message = said ? said : "";

  std::vector<choice> choices;
  std::string_view title;
  std::string_view text = message;
  GtkWidget* entry = nullptr;
  // What closing the window means, unless a case below says otherwise. Closing a confirm gives
  // Cancel, so the page reads false; an alert has only OK to give.
  int safe = GTK_RESPONSE_CANCEL;
  int on_return = GTK_RESPONSE_OK;
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      title = texts::page_says;
      choices = {{texts::understood, GTK_RESPONSE_OK, true}};
      safe = GTK_RESPONSE_OK;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      title = texts::page_asks;
      choices = {{texts::understood, GTK_RESPONSE_OK, true}, {texts::cancel, GTK_RESPONSE_CANCEL}};
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      title = texts::page_asks;
      choices = {{texts::understood, GTK_RESPONSE_OK, true}, {texts::cancel, GTK_RESPONSE_CANCEL}};
      entry = gtk_entry_new();
      if (const gchar* suggested = webkit_script_dialog_prompt_get_default_text(dialog)) {
        gtk_entry_set_text(GTK_ENTRY(entry), suggested);
      }
      // Return in the entry presses the default button, here OK.
      gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // The page's own words are not shown by any browser: a page could ask anything.
      title = texts::leave_page_title;
      text = texts::leave_page_hint;
      choices = {{texts::stay, GTK_RESPONSE_CANCEL}, {texts::leave, GTK_RESPONSE_ACCEPT, true}};
      on_return = GTK_RESPONSE_CANCEL;  // a sale is not thrown away by a stray Return
      break;
  }
  // A page that shows dialog after dialog can be stopped from its third on.
  if (!is_leave_question && state.shown > 2) {
    choices.push_back({texts::stop_page_dialogs, stop_dialogs_response});
  }
  // The reference keeps the script dialog open after this handler returns. The page's script waits
  // until the close in the answer below, so every way out of the question has to reach it.
  webkit_script_dialog_ref(dialog);
  auto held_view = retain(view);
  ask_merchant(
      parent, title, text, choices, on_return, safe,
      [dialog, held_view, entry = retain(entry)](int response) {
        WebKitWebView* v = held_view.get();
        // Stopping also answers the dialog at hand: the response is neither OK nor Accept, so a
        // confirm gets false and a prompt gets no text.
        if (response == stop_dialogs_response) state_of(v).is_stopped = true;
        const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT;
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
          case WEBKIT_SCRIPT_DIALOG_CONFIRM:
          case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
            break;
          case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // The entry is read only on OK. When the question goes with its parent the answer is
            // Cancel, so a destroyed entry is not asked for its text.
            if (accepted) {
              webkit_script_dialog_prompt_set_text(dialog,
                                                   gtk_entry_get_text(GTK_ENTRY(entry.get())));
            }
            break;
          case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
        }
        // Worked out before the dialog is let go, because its type cannot be read after the unref.
        // The hook runs last, when the page already has its answer.
        const bool stayed = webkit_script_dialog_get_dialog_type(dialog) ==
                                WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM &&
                            !accepted;
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        if (stayed) tell_stay_chosen(v);
      },
      entry);
  return TRUE;
}

}  // namespace

// Shows a modal question and returns at once; `answered` is called later with the chosen response.
// GTK owns the returned widget, which is destroyed after the answer or with its parent. `extra`
// may be null and otherwise sits between the text and the buttons.
GtkWidget* ask_merchant(GtkWindow* parent, std::string_view title, std::string_view text,
                        const std::vector<choice>& choices, int default_response, int safe_response,
                        std::function<void(int)> answered, GtkWidget* extra) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      std::string(title).c_str(), parent,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
      nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(dialog), "kasbelo-question");
  use_notice_style(dialog);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 16);
  gtk_box_set_spacing(GTK_BOX(content), 12);
  GtkWidget* label = gtk_label_new(std::string(text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  if (extra) gtk_box_pack_start(GTK_BOX(content), extra, FALSE, FALSE, 0);
  for (const choice& c : choices) {
    GtkWidget* button =
        gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(c.label).c_str(), c.response);
    if (c.is_action) {
      gtk_style_context_add_class(gtk_widget_get_style_context(button), "kasbelo-action");
    }
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
  // Escape and the close box answer the safe way, as Return does.
  auto pending =
      std::make_unique<pending_answer>(pending_answer{std::move(answered), safe_response});
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<pending_answer*>(data);
        if (response == GTK_RESPONSE_DELETE_EVENT || response == GTK_RESPONSE_NONE) {
          response = p->safe_response;
        }
        // Emptying `answered` before the call matters because destroying the dialog frees the
        // handler's data, and the function below would otherwise answer a second time.
        if (auto answer = std::exchange(p->answered, nullptr)) answer(response);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      hand_to_c(std::move(pending)),
      +[](gpointer data, GClosure*) {
        // Gone with its parent before an answer: the safe one.
        auto p = take_back<pending_answer>(data);
        if (auto answer = std::exchange(p->answered, nullptr)) answer(p->safe_response);
      },
      GConnectFlags(0));
  make_right_to_left(dialog);
  gtk_widget_show_all(dialog);
  return dialog;
}

// To be called once per view, as each call connects the handlers again.
void take_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(&on_script_dialog), nullptr);
  // A new page starts with its dialogs counted afresh.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     // Resetting also lifts a stop the merchant chose for the page before. Until
                     // the commit the old page is still in place and keeps its count.
                     if (event == WEBKIT_LOAD_COMMITTED) state_of(v) = dialog_state{};
                   }),
                   nullptr);
}

// Sets what runs when the merchant chooses to stay on a page. A view has one hook: a new one
// replaces and frees the last, and an empty one removes it.
void on_stay_chosen(WebKitWebView* view, std::function<void()> stayed) {
  if (!stayed) {
    g_object_set_data(G_OBJECT(view), stay_hook_key, nullptr);
    return;
  }
  g_object_set_data_full(G_OBJECT(view), stay_hook_key,
                         hand_to_c(std::make_unique<std::function<void()>>(std::move(stayed))),
                         &destroy_handed<std::function<void()>>);
}

}  // namespace platform::gtk
