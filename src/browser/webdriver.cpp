/*
 * Turns typed calls into W3C WebDriver requests and the replies into values or exceptions. A call
 * goes through command(), which looks up the endpoint's row, passes the session's gate, fills in
 * the path and hands over to send(); parse_reply then returns the reply's `value` or throws the
 * failure that fits it. The small functions at the end add the parameters and check the type of
 * what came back. The gate is shared with the thread that may close the session, so its fields are
 * touched under its lock. Starting a session and probing a driver call send() directly, as there
 * is no session id yet.
 */
#include "browser/webdriver.h"

#include <array>

#include "browser/lost_browser.h"
#include "failure.h"

namespace webdriver {
namespace {

// The key under which W3C WebDriver wraps an element reference, both in replies and in parameters;
// element_from, as_element and element_json have to agree on it.
const char* const kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Generous: Navigate To waits for the page to load, and the driver's own page-load time-out
// (300 s by default) is the bound that reports it.
constexpr std::chrono::milliseconds kCommandTimeout{std::chrono::minutes(10)};

// `path` is a template: {session}, {element} and {name} are replaced by fill_path before the
// request goes out.
struct EndpointRow {
  Endpoint endpoint;
  const char* method;
  const char* path;
};

// Rows are found by their `endpoint` value, not by position, so their order is free. An Endpoint
// without a row compiles and fails only when it is used, in row().
constexpr std::array kEndpoints{
    EndpointRow{Endpoint::status, "GET", "/status"},
    EndpointRow{Endpoint::new_session, "POST", "/session"},
    EndpointRow{Endpoint::maximize_window, "POST", "/session/{session}/window/maximize"},
    EndpointRow{Endpoint::navigate_to, "POST", "/session/{session}/url"},
    EndpointRow{Endpoint::get_current_url, "GET", "/session/{session}/url"},
    EndpointRow{Endpoint::find_element, "POST", "/session/{session}/element"},
    EndpointRow{Endpoint::find_elements, "POST", "/session/{session}/elements"},
    EndpointRow{Endpoint::find_elements_from_element, "POST",
                "/session/{session}/element/{element}/elements"},
    EndpointRow{Endpoint::element_click, "POST", "/session/{session}/element/{element}/click"},
    EndpointRow{Endpoint::element_clear, "POST", "/session/{session}/element/{element}/clear"},
    EndpointRow{Endpoint::element_send_keys, "POST", "/session/{session}/element/{element}/value"},
    EndpointRow{Endpoint::element_text, "GET", "/session/{session}/element/{element}/text"},
    EndpointRow{Endpoint::element_property, "GET",
                "/session/{session}/element/{element}/property/{name}"},
    EndpointRow{Endpoint::element_attribute, "GET",
                "/session/{session}/element/{element}/attribute/{name}"},
    EndpointRow{Endpoint::element_tag_name, "GET", "/session/{session}/element/{element}/name"},
    EndpointRow{Endpoint::element_displayed, "GET",
                "/session/{session}/element/{element}/displayed"},
    EndpointRow{Endpoint::element_enabled, "GET", "/session/{session}/element/{element}/enabled"},
    EndpointRow{Endpoint::element_selected, "GET",
                "/session/{session}/element/{element}/selected"},
    EndpointRow{Endpoint::execute_script, "POST", "/session/{session}/execute/sync"},
    EndpointRow{Endpoint::execute_async_script, "POST", "/session/{session}/execute/async"},
    EndpointRow{Endpoint::perform_actions, "POST", "/session/{session}/actions"},
    EndpointRow{Endpoint::window_handles, "GET", "/session/{session}/window/handles"},
    EndpointRow{Endpoint::get_window_handle, "GET", "/session/{session}/window"},
    EndpointRow{Endpoint::switch_to_window, "POST", "/session/{session}/window"},
    EndpointRow{Endpoint::close_window, "DELETE", "/session/{session}/window"},
    EndpointRow{Endpoint::switch_to_frame, "POST", "/session/{session}/frame"},
    EndpointRow{Endpoint::get_alert_text, "GET", "/session/{session}/alert/text"},
    EndpointRow{Endpoint::accept_alert, "POST", "/session/{session}/alert/accept"},
    EndpointRow{Endpoint::dismiss_alert, "POST", "/session/{session}/alert/dismiss"},
    EndpointRow{Endpoint::take_screenshot, "GET", "/session/{session}/screenshot"},
    EndpointRow{Endpoint::get_page_source, "GET", "/session/{session}/source"},
    EndpointRow{Endpoint::get_all_cookies, "GET", "/session/{session}/cookie"},
    EndpointRow{Endpoint::add_cookie, "POST", "/session/{session}/cookie"},
    EndpointRow{Endpoint::delete_session, "DELETE", "/session/{session}"},
};

// The reference points into the constant table, so callers may hold it for as long as they like.
const EndpointRow& row(Endpoint e) {
  for (const auto& r : kEndpoints)
    if (r.endpoint == e) return r;
  throw Failure("unknown endpoint");
}

// Replaces the first occurrence of each placeholder and leaves a template without one as it is.
// With session "5f2a" and element "e1", "/session/{session}/element/{element}/click" becomes
// "/session/5f2a/element/e1/click".
std::string fill_path(const char* tmpl, const std::string& session, const std::string& element,
                      const std::string& name) {
  std::string out = tmpl;
  const auto put = [&out](const std::string& key, const std::string& value) {
    const auto at = out.find(key);
    if (at != std::string::npos) out.replace(at, key.size(), value);
  };
  put("{session}", session);
  put("{element}", element);
  put("{name}", name);
  return out;
}

// Texts from files may carry bytes that are not UTF-8; they are sent with a replacement
// character rather than making the JSON writer throw.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Keeps a message short when it quotes a reply: up to 200 bytes go in whole, a longer body is cut
// and marked with an ellipsis.
std::string excerpt(const std::string& body) {
  if (body.size() <= 200) return body;
  // A cut inside a character would put a broken sequence into the message, and so into the log.
  std::size_t cut = 200;
  // UTF-8 continuation bytes have the form 10xxxxxx, and a character has at most three of them. If
  // byte 200 is the second byte of a two-byte letter, the cut moves back to 199 and the whole
  // letter is dropped. The limit of three steps also bounds the loop on bytes that are not UTF-8.
  for (int back = 0; back < 3 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80; ++back)
    --cut;
  return body.substr(0, cut) + "…";
}

// One exchange with the driver, without the gate and without touching a session: callers that need
// either do it themselves. `params` is ignored unless the method is POST, and a null one is sent
// as an empty object.
Json send(http::Connection& conn, const EndpointRow& r, const std::string& path, const Json& params,
          std::chrono::milliseconds timeout, bool replacing = false) {
  // geckodriver refuses a POST whose body is not a JSON object, even an empty one.
  const std::string body = std::string(r.method) != "POST" ? std::string()
                           : params.is_object()            ? dump(params)
                                                           : std::string("{}");
  http::Reply reply;
  try {
    reply = http::request(conn, r.method, path, body, timeout);
  } catch (const http::Unreachable&) {
    // Passed on unchanged, ahead of the Failure handler: command() decides what a refused
    // connection means, since only there is it known that a session was open.
    throw;
  } catch (const http::GaveUp&) {
    // Also kept away from the handler below, which would report it as a lost browser when
    // replacing.
    throw;
  } catch (const Failure& f) {
    // A reply cut off by a driver that ended mid-request: lost only where lost browsers are
    // replaced, so that a run without it stops as it always has.
    if (lost_reply(kNoReply, kConnectionBroken, f.what(), replacing))
      throw BrowserGone(std::string("драйвер браузера не отвечает: ") + f.what());
    throw;
  }
  return parse_reply(reply.status, reply.body, replacing);
}

// Under the gate's lock, so that a close finds every request either sent, and its step marked,
// or never to be sent.
void let_through(const Session& s) {
  // `sent` is set before the request goes out, and the lock is released in between. A close that
  // comes in that gap does not stop the request, but it does find the step marked and can name it.
  if (!s.gate) return;
  std::lock_guard<std::mutex> lock(s.gate->lock);
  if (s.gate->closed) throw Halted{};
  s.gate->sent = true;
}

// The strict counterpart of as_element: here anything but an element reference is an error,
// because the command was asked for an element.
Element element_from(const Json& value) {
  if (value.is_object()) {
    const auto it = value.find(kElementKey);
    if (it != value.end() && it->is_string()) return Element{it->get<std::string>()};
  }
  throw Failure("драйвер вернул не ссылку на элемент: " + excerpt(dump(value)));
}

bool as_bool(const Json& v) {
  if (!v.is_boolean()) throw Failure("драйвер вернул не логическое значение: " + excerpt(dump(v)));
  return v.get<bool>();
}

std::string as_string(const Json& v) {
  if (!v.is_string()) throw Failure("драйвер вернул не строку: " + excerpt(dump(v)));
  return v.get<std::string>();
}

// The dialog's own text: the error's data, where W3C puts it, else chromedriver's rendering of it
// in the message, else the message as it stands.
std::string dialog_text(const Json& value, const std::string& message) {
  // For the message "unexpected alert open: {Alert text : Save?}" the mark is found at 23 and the
  // closing brace at 42; the 14 characters of the mark are skipped and the 5 of "Save?" remain.
  // The brace is searched from the end, so braces inside the dialog's text are kept.
  const auto data = value.find("data");
  if (data != value.end() && data->is_object()) {
    const auto text = data->find("text");
    if (text != data->end() && text->is_string()) return text->get<std::string>();
  }
  const std::string mark = "{Alert text : ";
  const auto at = message.find(mark);
  const auto end = message.rfind('}');
  if (at != std::string::npos && end != std::string::npos && end > at)
    return message.substr(at + mark.size(), end - at - mark.size());
  return message;
}

}  // namespace

// The result begins with the code in every case, and others build on that: command() looks for
// "(no such window" and alert_text for a leading "no such alert". With code "no such window" and
// message "no such window: target window already closed", followed by further lines, the result is
// "no such window: target window already closed".
std::string w3c_error_text(const std::string& code, const std::string& message) {
  // chromedriver appends "\n  (Session info: chrome=…)" and a stack trace to the message: an
  // entry the program writes is one line, and the driver's first line is what it has to say.
  std::string first = message.substr(0, message.find_first_of("\r\n"));
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.pop_back();
  // chromedriver's messages often begin with the code, or are the code; it is named once.
  if (first.empty() || first == code) return code;
  // The colon is part of the test, so a message that merely starts with the same words is not cut.
  // "timeout: timeout" has nothing left to add and comes back as "timeout".
  if (first.rfind(code + ":", 0) == 0) {
    std::string rest = first.substr(code.size() + 1);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest.empty() || rest == code ? code : code + ": " + rest;
  }
  return code + ": " + first;
}

std::string unanswered_dialog_message(const std::string& dialog) {
  return "Страница показала диалог, на который файл команд не отвечает: «" + dialog +
         "». Ответить на него можно командой подтвердимдиалог (OK) или отклонимдиалог (Отмена) "
         "сразу после команды, которая его открыла";
}

// Judges a reply in a fixed order: a body that is not a JSON object, then a W3C error, then the
// HTTP status. An error object therefore throws whatever the status is, and the status alone
// decides only when the body names no W3C error. At each stage the table of lost browsers is asked
// first, so that a loss is not reported as a plain failure.
Json parse_reply(int http_status, const std::string& body, bool replacing) {
  const auto gone_text = [](const std::string& text) {
    return "окно браузера закрыто или браузер завершён (" + text + ")";
  };
  // With exceptions switched off, a malformed body gives a discarded value instead of a parser
  // exception, so HTML from a proxy ends as a Failure or BrowserGone that quotes it.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    const std::string text =
        "неверный ответ драйвера (HTTP " + std::to_string(http_status) + "): " + excerpt(body);
    // The empty code stands for a reply without a W3C error. A 404 with an HTML page thus matches
    // the 404 row when replacing, and throws Failure otherwise.
    if (lost_reply(http_status, "", text, replacing)) throw BrowserGone(gone_text(text));
    throw Failure(text);
  }
  auto value = j.find("value");
  if (value != j.end() && value->is_object()) {
    const auto err = value->find("error");
    if (err != value->end() && err->is_string()) {
      const auto msg = value->find("message");
      const std::string text = w3c_error_text(
          err->get<std::string>(), msg != value->end() && msg->is_string() ? msg->get<std::string>()
                                                                           : std::string());
      const std::string& code = err->get_ref<const std::string&>();
      // The table is matched against the shortened text, not the raw message, so a pattern has to
      // occur in the message's first line.
      if (lost_reply(http_status, code, text, replacing)) throw BrowserGone(gone_text(text));
      // dialog_text gets the raw message, because a dialog may have several lines and
      // w3c_error_text keeps only the first.
      if (code == "unexpected alert open") {
        const std::string dialog = dialog_text(
            *value, msg != value->end() && msg->is_string() ? msg->get<std::string>() : text);
        throw DialogOpen(unanswered_dialog_message(dialog), dialog);
      }
      // Thrown as its own type ahead of DriverError, its base, so that a caller can look the
      // element up again.
      if (code == "stale element reference") throw StaleElement(text);
      throw DriverError(text);
    }
  }
  // A JSON object without a W3C error, such as a server's own {"status":404,...}, is judged by its
  // status here.
  if (http_status < 200 || http_status >= 300) {
    const std::string text =
        "ошибка драйвера (HTTP " + std::to_string(http_status) + "): " + excerpt(body);
    if (lost_reply(http_status, "", text, replacing)) throw BrowserGone(gone_text(text));
    throw Failure(text);
  }
  // A successful reply without `value` counts as null, the same as an explicit null.
  if (value == j.end()) return Json();
  // Moved out of the local document, which ends here anyway; a screenshot or page source can be
  // large.
  return std::move(*value);
}

// All commands of an open session pass through here. On top of send() it adds the gate and the
// decision whether the session is over: `s.gone` is set when it is, and the failure is thrown in
// either case.
Json command(Session& s, Endpoint e, const Json& params, const std::string& element,
             const std::string& name) {
  const EndpointRow& r = row(e);
  let_through(s);
  try {
    return send(*s.connection, r, fill_path(r.path, s.id, element, name), params, kCommandTimeout,
                s.replaced_when_lost);
  } catch (const BrowserGone& gone) {
    // A tab that closed itself (a print or payment window) leaves "no such window" behind while
    // the browser and its other windows are still there: only a browser with no window left, or
    // no session, is gone.
    bool windows_left = false;
    // The bracket belongs to the search: parse_reply puts one right before the error text, which
    // starts with the code, so the words are not matched further inside a message.
    if (std::string(gone.what()).find("(no such window") != std::string::npos) {
      // The query is a request of its own and needs its own pass: if the requests were closed
      // meanwhile, Halted leaves from here and nothing more is sent.
      let_through(s);
      try {
        // Uses send() rather than command(), so a failing query can neither start another one nor
        // mark the session itself. Listing the handles works without a current window. If the
        // query fails or the list is empty, the browser counts as gone.
        const Json handles = send(*s.connection, row(Endpoint::window_handles),
                                  fill_path(row(Endpoint::window_handles).path, s.id, {}, {}),
                                  Json::object(), kCommandTimeout);
        windows_left = handles.is_array() && !handles.empty();
      } catch (const Failure&) {
      }
    }
    // Nothing here resets the flag. With windows left it stays false, yet the caller still gets
    // BrowserGone: the flag is what separates a closed tab from a lost browser.
    if (!windows_left) s.gone = true;
    throw;
  } catch (const http::Unreachable& unreachable) {
    // The session was open, so its driver was there: one that refuses now has ended, and the
    // browser it drove is out of reach with it.
    if (!lost_reply(kNoReply, kConnectionRefused, unreachable.what(), s.replaced_when_lost)) throw;
    // The row for a refused connection holds with or without replacing. No window query follows,
    // as there is no driver left to ask.
    s.gone = true;
    throw BrowserGone(std::string("драйвер браузера не отвечает: ") + unreachable.what());
  }
}

// Names the step only if it may have had an effect: between steps, or before the step's first
// request, the result is empty. For step "row 7" with one request let through it returns "row 7".
std::optional<std::string> close_requests(RequestGate& gate) {
  std::lock_guard<std::mutex> lock(gate.lock);
  gate.closed = true;
  if (gate.step.empty() || !gate.sent) return std::nullopt;
  return gate.step;
}

bool requests_closed(RequestGate& gate) {
  std::lock_guard<std::mutex> lock(gate.lock);
  return gate.closed;
}

// Clears `sent` along with setting the name, so requests of the previous step are not charged to
// this one. When it throws, the destructor does not run and the gate is left as it was.
StepInHand::StepInHand(Session& s, const std::string& what) : gate_(s.gate) {
  if (!gate_) return;
  std::lock_guard<std::mutex> lock(gate_->lock);
  if (gate_->closed) throw Halted{};
  gate_->step = what;
  gate_->sent = false;
}

// Clears the step whatever it holds, so steps must follow one another: one opened inside another
// would wipe the outer one's name when it ends.
StepInHand::~StepInHand() {
  if (!gate_) return;
  std::lock_guard<std::mutex> lock(gate_->lock);
  gate_->step.clear();
  gate_->sent = false;
}

// `keep` runs with the gate's lock held, which is what makes a close wait for it. It must
// therefore not send a command of the same session or open a step: both take this lock, and
// std::mutex is not recursive. Without a gate it simply runs.
void while_open(Session& s, const std::function<void()>& keep) {
  if (!s.gate) return keep();
  std::lock_guard<std::mutex> lock(s.gate->lock);
  if (s.gate->closed) throw Halted{};
  keep();
}

// Uses a connection of its own. Any reply that parses without an error counts as an answer; its
// content, such as whether the driver calls itself ready, is not looked at. Every Failure, from a
// refused connection to an error reply, gives false.
bool driver_answers(unsigned short port, std::chrono::milliseconds timeout) {
  auto conn = http::make_connection(port);
  try {
    send(*conn, row(Endpoint::status), "/status", Json::object(), timeout);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

// Describes both browser families at once, so the caller need not know which driver listens. An
// empty binary leaves the key out and the choice to the driver; an empty profile leaves `args`
// empty. Profile "/tmp/p" becomes the two arguments "-profile" and "/tmp/p" for Firefox, but the
// single "--user-data-dir=/tmp/p" for Chromium.
Json session_capabilities(const std::string& browser_binary, const std::string& profile) {
  Json firefox = {{"args", Json::array()}};
  Json chrome = {{"args", Json::array()}};
  if (!browser_binary.empty()) {
    firefox["binary"] = browser_binary;
    chrome["binary"] = browser_binary;
  }
  if (!profile.empty()) {
    firefox["args"] = Json::array({"-profile", profile});
    chrome["args"] = Json::array({"--user-data-dir=" + profile});
  }
  // A dialog nobody answers stays open: the driver's default would cancel it at the next command
  // (a confirm the page needed, a save lost), and the operator could no longer read it.
  return {{"capabilities",
           {{"alwaysMatch", {{"unhandledPromptBehavior", "ignore"}}},
            {"firstMatch", Json::array({{{"browserName", "firefox"}, {"moz:firefoxOptions", firefox}},
                                        {{"goog:chromeOptions", chrome}}})}}}};
}

Session new_session(unsigned short port, const std::string& browser_binary,
                    const std::string& profile) {
  return new_session(http::make_connection(port), browser_binary, profile);
}

void delete_session(Session& s) { command(s, Endpoint::delete_session); }

// The session comes back without a gate and with `replaced_when_lost` off; the caller sets them
// afterwards if the run needs them. Until then a refused connection surfaces as http::Unreachable,
// not as BrowserGone, since no browser was there to lose.
Session new_session(std::shared_ptr<http::Connection> connection, const std::string& browser_binary,
                    const std::string& profile) {
  Session s{std::move(connection), {}, false};
  const EndpointRow& r = row(Endpoint::new_session);
  const Json value =
      send(*s.connection, r, r.path, session_capabilities(browser_binary, profile), kCommandTimeout);
  // The key is checked before it is read: operator[] on a const JSON object requires the key to
  // exist.
  if (!value.is_object() || !value.contains("sessionId") || !value["sessionId"].is_string())
    throw Failure("драйвер не вернул номер сессии: " + excerpt(dump(value)));
  s.id = value["sessionId"].get<std::string>();
  return s;
}

void maximize_window(Session& s) { command(s, Endpoint::maximize_window); }

void navigate_to(Session& s, const std::string& url) {
  command(s, Endpoint::navigate_to, {{"url", url}});
}

std::string current_url(Session& s) { return as_string(command(s, Endpoint::get_current_url)); }

Element find_element(Session& s, const std::string& xpath) {
  return element_from(command(s, Endpoint::find_element, {{"using", "xpath"}, {"value", xpath}}));
}

namespace {
// One entry that is not an element reference fails the whole list; an empty array is a valid
// result and gives an empty vector.
std::vector<Element> elements_from(const Json& value) {
  if (!value.is_array()) throw Failure("драйвер вернул не список элементов: " + excerpt(dump(value)));
  std::vector<Element> out;
  for (const auto& v : value) out.push_back(element_from(v));
  return out;
}
}  // namespace

std::vector<Element> find_elements(Session& s, const std::string& xpath) {
  return elements_from(command(s, Endpoint::find_elements, {{"using", "xpath"}, {"value", xpath}}));
}

// The search starts at `from`, but an XPath beginning with "//" still covers the whole document;
// one relative to the element begins with ".".
std::vector<Element> find_elements_from(Session& s, const Element& from, const std::string& xpath) {
  return elements_from(command(s, Endpoint::find_elements_from_element,
                               {{"using", "xpath"}, {"value", xpath}}, from.id));
}

// The empty braces make a null parameter, which send() turns into the "{}" that a POST needs.
void element_click(Session& s, const Element& el) { command(s, Endpoint::element_click, {}, el.id); }
void element_clear(Session& s, const Element& el) { command(s, Endpoint::element_clear, {}, el.id); }

void element_send_keys(Session& s, const Element& el, const std::string& text) {
  command(s, Endpoint::element_send_keys, {{"text", text}}, el.id);
}

std::string element_text(Session& s, const Element& el) {
  return as_string(command(s, Endpoint::element_text, {}, el.id));
}

// Left as JSON because a property may be a string, number, boolean, object or null.
Json element_property(Session& s, const Element& el, const std::string& name) {
  return command(s, Endpoint::element_property, {}, el.id, name);
}

// Null when the element has no such attribute, which a plain string could not tell from an empty
// one.
Json element_attribute(Session& s, const Element& el, const std::string& name) {
  return command(s, Endpoint::element_attribute, {}, el.id, name);
}

std::string element_tag_name(Session& s, const Element& el) {
  return as_string(command(s, Endpoint::element_tag_name, {}, el.id));
}

bool element_displayed(Session& s, const Element& el) {
  return as_bool(command(s, Endpoint::element_displayed, {}, el.id));
}

bool element_enabled(Session& s, const Element& el) {
  return as_bool(command(s, Endpoint::element_enabled, {}, el.id));
}

bool element_selected(Session& s, const Element& el) {
  return as_bool(command(s, Endpoint::element_selected, {}, el.id));
}

Json execute_script(Session& s, const std::string& script, const Json& args) {
  return command(s, Endpoint::execute_script, {{"script", script}, {"args", args}});
}

Json execute_async_script(Session& s, const std::string& script, const Json& args) {
  return command(s, Endpoint::execute_async_script, {{"script", script}, {"args", args}});
}

// A script may return anything, so a value that is not an element is an answer here and not an
// error as in element_from.
std::optional<Element> as_element(const Json& value) {
  if (value.is_object()) {
    const auto it = value.find(kElementKey);
    if (it != value.end() && it->is_string()) return Element{it->get<std::string>()};
  }
  return std::nullopt;
}

void perform_actions(Session& s, const Json& actions) {
  command(s, Endpoint::perform_actions, {{"actions", actions}});
}

std::vector<std::string> window_handles(Session& s) {
  const Json v = command(s, Endpoint::window_handles);
  if (!v.is_array()) throw Failure("драйвер вернул не список вкладок: " + excerpt(dump(v)));
  std::vector<std::string> out;
  for (const auto& h : v) out.push_back(as_string(h));
  return out;
}

std::string window_handle(Session& s) { return as_string(command(s, Endpoint::get_window_handle)); }

void switch_to_window(Session& s, const std::string& handle) {
  command(s, Endpoint::switch_to_window, {{"handle", handle}});
}

void close_window(Session& s) { command(s, Endpoint::close_window); }

void switch_to_frame(Session& s, const Element& frame) {
  command(s, Endpoint::switch_to_frame, {{"id", element_json(frame)}});
}

void switch_to_top_document(Session& s) { command(s, Endpoint::switch_to_frame, {{"id", nullptr}}); }

// "No dialog" arrives as a driver error whose text starts with its code, and is turned into an
// empty optional. A dialog without text gives an empty string instead, so the two stay distinct.
// Other failures pass through, BrowserGone among them, as its text starts with a sentence of its
// own.
std::optional<std::string> alert_text(Session& s) {
  try {
    const Json v = command(s, Endpoint::get_alert_text);
    // A dialog with no message of its own gives null in some drivers.
    return v.is_string() ? v.get<std::string>() : std::string();
  } catch (const Failure& f) {
    if (std::string(f.what()).rfind("no such alert", 0) == 0) return std::nullopt;
    throw;
  }
}

void accept_alert(Session& s) { command(s, Endpoint::accept_alert); }
void dismiss_alert(Session& s) { command(s, Endpoint::dismiss_alert); }
std::string take_screenshot(Session& s) { return as_string(command(s, Endpoint::take_screenshot)); }

std::string page_source(Session& s) { return as_string(command(s, Endpoint::get_page_source)); }

// Checks each entry, so that what is later handed to add_cookie is at least a JSON object; its
// fields are not examined.
std::vector<Json> all_cookies(Session& s) {
  const Json v = command(s, Endpoint::get_all_cookies);
  if (!v.is_array()) throw Failure("драйвер вернул не список cookie: " + excerpt(dump(v)));
  std::vector<Json> out;
  for (const auto& c : v) {
    if (!c.is_object()) throw Failure("драйвер вернул не cookie: " + excerpt(dump(c)));
    out.push_back(c);
  }
  return out;
}

void add_cookie(Session& s, const Json& cookie) {
  command(s, Endpoint::add_cookie, {{"cookie", cookie}});
}

Json element_json(const Element& el) { return {{kElementKey, el.id}}; }

// The number comes from the connection, so it also covers requests that did not pass through
// command(), such as the one that opened the session.
long long requests_sent(const Session& s) { return http::requests_sent(*s.connection); }

}  // namespace webdriver
