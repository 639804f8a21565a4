#pragma once
// W3C WebDriver client: one session over one keep-alive connection. Every failed command throws
// Failure whose text holds the W3C error code and message; an open page dialog throws DialogOpen,
// a session or window that is gone (or a driver that no longer listens) BrowserGone.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "browser/http_client.h"
#include "failure.h"

namespace webdriver {

using Json = nlohmann::json;

// The endpoints the program uses, one row each in webdriver.cpp.
enum class Endpoint {
  status,
  new_session,
  maximize_window,
  navigate_to,
  get_current_url,
  find_element,
  find_elements,
  find_elements_from_element,
  element_click,
  element_clear,
  element_send_keys,
  element_text,
  element_property,
  element_attribute,
  element_tag_name,
  element_displayed,
  element_enabled,
  element_selected,
  execute_script,
  execute_async_script,
  perform_actions,
  window_handles,
  get_window_handle,
  switch_to_window,
  close_window,
  switch_to_frame,
  get_alert_text,
  accept_alert,
  dismiss_alert,
  take_screenshot,
  get_page_source,
  get_all_cookies,
  add_cookie,
  delete_session,
};

// A page dialog (alert, confirm, prompt) stood open when a command other than the dialog ones
// came. Whatever catches a failure puts its text into the ERROR entry, so the text itself tells
// the operator all: that nothing in the command file answers the dialog, what the dialog says,
// and which keywords answer it.
struct DialogOpen : Failure {
  DialogOpen(const std::string& text, std::string dialog)
      : Failure(text), dialog_text(std::move(dialog)) {}
  std::string dialog_text;
};

// A W3C error as one line: its code, then the first line of the driver's message when that says
// more than the code ("invalid element state: Element is not currently interactable").
std::string w3c_error_text(const std::string& code, const std::string& message);

// The text of the failure for an open dialog that says `dialog`.
std::string unanswered_dialog_message(const std::string& dialog);

// The browser session or its window is no more: the operator closed the browser, or the browser
// or its driver ended. Nothing the command file does can get past it, and its text says so ahead
// of the driver's own, so that whatever meets it passes it on as it stands rather than blaming
// the XPath or the page it was working on.
struct BrowserGone : Failure {
  using Failure::Failure;
};

// Any other error the driver reports, as its W3C code and message: the command that met it adds
// what it was doing and on which element, which the driver's text does not say.
struct DriverError : Failure {
  using Failure::Failure;
};

// The element a command was given is no longer in the page (the page replaced it after it was
// found): the same XPath may well find its replacement.
struct StaleElement : DriverError {
  using DriverError::DriverError;
};

// Thrown instead of sending a request of a session whose requests are closed (close_requests),
// and wherever the session would keep something of its work after the close. It is no Failure:
// it passes every handler a command has for failures, up to the top of the thread, which then
// does nothing more: whoever closed the requests ends the run.
struct Halted {};

// A session's requests as another thread closes them, and the step of the session's work they are
// for (a row of the command file), so that the closing thread can name a step whose request was
// sent already.
struct RequestGate {
  std::mutex lock;  // guards everything below, and what while_open runs
  bool closed = false;
  std::string step;   // the step in hand, or empty between steps
  bool sent = false;  // a request of `step` has been sent
};

// Closes the requests of `gate`: none is sent from now on (a request in flight is not waited
// for), and a write under while_open has ended. Returns the step in hand when one of its requests
// was sent, or nothing.
std::optional<std::string> close_requests(RequestGate& gate);

// Whether close_requests has closed `gate`.
bool requests_closed(RequestGate& gate);

struct Session {
  std::shared_ptr<http::Connection> connection;
  std::string id;
  // Set once a command of the session has thrown BrowserGone, so that the run can tell a gone
  // browser from a failed page after a command has turned the failure into a text of its own.
  bool gone = false;
  // The run replaces a lost browser: every row of the lost-browser table counts, not only those
  // a run without replacing stops on.
  bool replaced_when_lost = false;
  // Null for a session nobody closes.
  std::shared_ptr<RequestGate> gate = nullptr;
};

// The session's thread works at the step `what` for as long as this lives. Throws Halted when
// the session's requests are closed: no step begins after that.
class StepInHand {
 public:
  StepInHand(Session& s, const std::string& what);
  ~StepInHand();
  StepInHand(const StepInHand&) = delete;
  StepInHand& operator=(const StepInHand&) = delete;

 private:
  std::shared_ptr<RequestGate> gate_;
};

// Runs `keep` (a file made of replies, such as a saved page) unless the session's requests are
// closed, and throws Halted if they are; a close waits for it to end, so nothing is kept after
// one.
void while_open(Session& s, const std::function<void()>& keep);

// An element reference as the driver handed it out.
struct Element {
  std::string id;
};

// Builds the reply's `value`, or throws Failure (DialogOpen, BrowserGone). Exposed for tests: it
// is where every driver error is translated.
// With `replacing`, every reply that lost_browser.h names throws BrowserGone.
Json parse_reply(int http_status, const std::string& body, bool replacing = false);

// Sends one command; `element` and `name` fill their places in the endpoint's path. A driver that
// refuses the connection throws BrowserGone too; either way `s.gone` is set. Throws Halted, and
// sends nothing, when the session's requests are closed.
Json command(Session& s, Endpoint e, const Json& params = Json::object(), const std::string& element = {},
             const std::string& name = {});

// True when the driver at `port` answers GET /status within `timeout`.
bool driver_answers(unsigned short port, std::chrono::milliseconds timeout);

// New session: geckodriver takes the first capability set, a Chromium-family driver the second.
Session new_session(unsigned short port, const std::string& browser_binary,
                    const std::string& profile);
Session new_session(std::shared_ptr<http::Connection> connection, const std::string& browser_binary,
                    const std::string& profile);
// Ends the session and closes its browser.
void delete_session(Session& s);
Json session_capabilities(const std::string& browser_binary, const std::string& profile);

void maximize_window(Session& s);
void navigate_to(Session& s, const std::string& url);
// The address of the page the session is on, as the browser writes it.
std::string current_url(Session& s);
Element find_element(Session& s, const std::string& xpath);
std::vector<Element> find_elements(Session& s, const std::string& xpath);
std::vector<Element> find_elements_from(Session& s, const Element& from, const std::string& xpath);
void element_click(Session& s, const Element& el);
void element_clear(Session& s, const Element& el);
void element_send_keys(Session& s, const Element& el, const std::string& text);
std::string element_text(Session& s, const Element& el);
Json element_property(Session& s, const Element& el, const std::string& name);
Json element_attribute(Session& s, const Element& el, const std::string& name);
std::string element_tag_name(Session& s, const Element& el);
bool element_displayed(Session& s, const Element& el);
bool element_enabled(Session& s, const Element& el);
bool element_selected(Session& s, const Element& el);
// Texts reach the script only as arguments, never spliced into its source.
Json execute_script(Session& s, const std::string& script, const Json& args);
// The script ends by calling its last argument, which the driver appends, with the result.
Json execute_async_script(Session& s, const std::string& script, const Json& args);
// Turns a script's result into an element reference, or nothing when it is not one.
std::optional<Element> as_element(const Json& value);
void perform_actions(Session& s, const Json& actions);
std::vector<std::string> window_handles(Session& s);
// The handle of the window the session's commands go to, which another client of the session may
// have switched; a window that closed itself is told by BrowserGone.
std::string window_handle(Session& s);
void switch_to_window(Session& s, const std::string& handle);
void close_window(Session& s);
// Later commands look inside the frame element's document; null goes back to the top document.
void switch_to_frame(Session& s, const Element& frame);
void switch_to_top_document(Session& s);
// The text of the page dialog that is open, or nothing when none is.
std::optional<std::string> alert_text(Session& s);
void accept_alert(Session& s);
void dismiss_alert(Session& s);
// The visible part of the page as PNG, base64-encoded as the driver sends it.
std::string take_screenshot(Session& s);
// The page's document as the browser serialises it now.
std::string page_source(Session& s);
// Every cookie the current page's document sees, HttpOnly ones included, as the driver lists
// them; each can be handed to add_cookie as it stands.
std::vector<Json> all_cookies(Session& s);
void add_cookie(Session& s, const Json& cookie);

// The JSON form of an element reference, for script arguments and action origins.
Json element_json(const Element& el);

// Number of requests sent in this session so far.
long long requests_sent(const Session& s);

}  // namespace webdriver
