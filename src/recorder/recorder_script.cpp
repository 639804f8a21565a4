#include "recorder/recorder_script.h"

// The script is the page's side of the recorder: it sees the element the operator worked on, so
// it builds every locator rule's candidate XPath and asks the document, at the moment of the
// event, what each one selects. The program chooses among them (locator.h). Every event is
// handed over at the next look, none kept back: a window closed soon after its last action would
// take that action with it. Telling a click from the first half of a double click, and the last
// of several changes of one field, is the program's part (recorded_rows.h).
const char* const kRecorderScript = R"js(
var rows = arguments[0], finished = arguments[1];
// A tab the page opens starts with a copy of its opener's session storage: each tab's events go
// under its own window handle, so that none is read twice.
var KEY = 'tarvik.recorder.events.' + arguments[2], HOST = 'tarvik-recorder';

function queueOf(w) {
  try { if (w.sessionStorage) return w.sessionStorage; } catch (e) {}
  return null;
}
function load(w) {
  var s = queueOf(w);
  if (!s) return w.top.__tarvikQueue || [];
  try { return JSON.parse(s.getItem(KEY) || '[]'); } catch (e) { return []; }
}
function save(w, list) {
  var s = queueOf(w);
  if (s) s.setItem(KEY, JSON.stringify(list)); else w.top.__tarvikQueue = list;
}
function push(w, ev) {
  var list = load(w), last = list[list.length - 1];
  // The first click of a double click, when the program has not taken it yet.
  if (ev.kind === 'dblclick' && last && last.kind === 'click' && last.key === ev.key) list.pop();
  ev.at = Date.now();
  list.push(ev);
  save(w, list);
}

function lit(s) {
  if (s.indexOf("'") < 0) return "'" + s + "'";
  if (s.indexOf('"') < 0) return '"' + s + '"';
  return "concat('" + s.split("'").join("', \"'\", '") + "')";
}
function norm(node) {
  return node.ownerDocument.evaluate('normalize-space(.)', node, null,
                                     XPathResult.STRING_TYPE, null).stringValue;
}
function tagTest(el) {
  return el.namespaceURI === 'http://www.w3.org/1999/xhtml' ? el.localName
                                                            : "*[local-name()=" + lit(el.localName) + "]";
}
function test(el, xp) {
  var doc = el.ownerDocument;
  try {
    var r = doc.evaluate(xp, doc, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    return {matches: r.snapshotLength, self: r.snapshotLength > 0 && r.snapshotItem(0) === el};
  } catch (e) { return {matches: 0, self: false}; }
}
function stepOf(el) {
  var same = 0, index = 0;
  for (var s = el.parentNode.firstElementChild; s; s = s.nextElementSibling)
    if (s.localName === el.localName && s.namespaceURI === el.namespaceURI) {
      same++;
      if (s === el) index = same;
    }
  return tagTest(el) + (same > 1 ? '[' + index + ']' : '');
}
function typeOf(el) { return (el.getAttribute('type') || '').toLowerCase(); }
function isDate(el) {
  return (el.localName === 'input' && /^(date|datetime-local|month|week|time)$/.test(typeOf(el))) ||
         /(^|[\s_-])date-?picker([\s_-]|$)/i.test(el.className || '');
}
function roleOf(el) {
  var t = el.localName, ty = typeOf(el);
  if (t === 'a') return 'link';
  if (t === 'button' || (t === 'input' && /^(submit|button|reset|image)$/.test(ty)) ||
      el.getAttribute('role') === 'button') return 'button';
  if (t === 'input' && ty === 'checkbox') return 'checkbox';
  if (t === 'input' && ty === 'radio') return 'radio';
  if (t === 'select') return 'select';
  if (isDate(el)) return 'date';
  if (t === 'input' || t === 'textarea') return 'field';
  if (t === 'iframe' || t === 'frame') return 'frame';
  return 'element';
}
function ownText(el) {
  var t = norm(el);
  return t.length > 0 && t.length <= 60 ? t : '';
}
function isField(el) {
  return /^(textarea|select)$/.test(el.localName) ||
         (el.localName === 'input' &&
          !/^(hidden|checkbox|radio|submit|button|reset|image|file|range|color)$/.test(typeOf(el)));
}
function fieldsIn(node) {
  return Array.prototype.filter.call(node.querySelectorAll('input,select,textarea'), isField);
}
// What names a field on the page when no <label> is tied to it: the elements its
// aria-labelledby names, a <label> just before it, its fieldset's legend or its table row's
// heading cell when it is the only field there.
function captionOf(el) {
  var doc = el.ownerDocument;
  var by = (el.getAttribute('aria-labelledby') || '').split(/\s+/).map(function (i) {
    var n = i && doc.getElementById(i);
    return n ? norm(n) : '';
  }).join(' ').trim();
  if (by) return by;
  for (var p = el.previousElementSibling; p; p = p.previousElementSibling) {
    if (p.localName === 'label' && !p.htmlFor) return labelSeen(p);
    if (p.querySelector('input,select,textarea') || isField(p)) break;
  }
  var set = el.closest('fieldset'), legend = set && set.querySelector(':scope > legend');
  if (legend && fieldsIn(set).length === 1) return norm(legend);
  var cell = el.closest('td'), head = cell && cell.previousElementSibling;
  if (head && fieldsIn(cell).length === 1 && !head.querySelector('input,select,textarea'))
    return norm(head);
  return '';
}
function labelOf(el) { return el.labels && el.labels.length ? el.labels[0] : null; }
function labelSeen(label) {
  var copy = label.cloneNode(true);
  copy.querySelectorAll('input,select,textarea,button').forEach(function (c) { c.remove(); });
  return copy.textContent.replace(/\s+/g, ' ').trim();
}
function short(s) { return s.length > 60 ? s.slice(0, 59) + '…' : s; }

// The candidates in no particular order: the program tries them in its table's order.
function describe(el) {
  var tag = tagTest(el), out = [], role = roleOf(el);
  function add(rule, xp, id) {
    var t = test(el, xp);
    out.push({rule: rule, xpath: xp, matches: t.matches, self: t.self, id: id || ''});
  }
  if (el.id) add('id', '//' + tag + '[@id=' + lit(el.id) + ']', el.id);
  var name = el.getAttribute('name');
  if (name) add('name', '//' + tag + '[@name=' + lit(name) + ']');
  var label = labelOf(el);
  if (label) {
    var text = norm(label);
    if (text && label.htmlFor && label.htmlFor === el.id)
      add('label', '//' + tag + '[@id=//label[normalize-space()=' + lit(text) + ']/@for]');
    else if (text && label.contains(el))
      add('label', '//label[normalize-space()=' + lit(text) + ']//' + tag);
  }
  // Only a button's or a link's own text names it: any other element's text is a value, which
  // changes from record to record.
  if (role === 'button' && el.localName === 'input') {
    if (el.value) add('text', '//input[@value=' + lit(el.value) + ']');
  } else if (role === 'button' || role === 'link') {
    var own = ownText(el);
    if (own) add('text', '//' + tag + '[normalize-space()=' + lit(own) + ']');
  }
  ['placeholder', 'title', 'aria-label'].forEach(function (a) {
    var v = el.getAttribute(a);
    if (v) add(a, '//' + tag + '[@' + a + '=' + lit(v) + ']');
  });
  for (var i = 0; i < el.attributes.length; i++) {
    var at = el.attributes[i];
    if (/^data-test/.test(at.name) && at.value)
      add('data-test', '//' + tag + '[@' + at.name + '=' + lit(at.value) + ']');
  }
  var steps = [stepOf(el)], found = 0;
  for (var a = el.parentElement; a && steps.length <= 6 && found < 3; a = a.parentElement) {
    if (a.id) {
      add('ancestor', '//' + tagTest(a) + '[@id=' + lit(a.id) + ']/' + steps.join('/'), a.id);
      found++;
    }
    steps.unshift(stepOf(a));
  }
  var path = [];
  for (var e = el; e && e.nodeType === 1; e = e.parentElement) path.unshift(stepOf(e));
  add('position', '/' + path.join('/'));
  var named = role === 'field' || role === 'select' || role === 'date';
  var seen = (label && labelSeen(label)) || (named ? captionOf(el) : '') ||
             (role === 'button' && el.localName === 'input' ? el.value : '') ||
             (role !== 'field' && role !== 'select' && role !== 'date' ? short(norm(el)) : '') ||
             el.getAttribute('placeholder') || el.getAttribute('aria-label') ||
             el.getAttribute('title') || name || el.id ||
             (role === 'frame' ? (el.getAttribute('src') || '') : '') || el.localName;
  return {role: role, seen: short(seen), candidates: out};
}
function framesOf(w) {
  var path = [];
  for (; w !== w.top && w.frameElement; w = w.parent) path.unshift(describe(w.frameElement));
  return path;
}
function keyOf(el) {
  var c = describe(el).candidates;
  return c[c.length - 1].xpath;
}
// The element's place in the tab: the frames' and its own paths by position.
function placeOf(w, el) {
  var key = keyOf(el);
  for (; w !== w.top && w.frameElement; w = w.parent) key = keyOf(w.frameElement) + ' ' + key;
  return key;
}

function off(w) { return !!w.top.__tarvikRecorderOff; }
function ours(e) { return e.target && e.target.localName === HOST; }
function record(w, kind, el, extra) {
  var ev = {kind: kind, element: describe(el), frames: framesOf(w), key: placeOf(w, el)};
  for (var k in extra) ev[k] = extra[k];
  push(w, ev);
}
var CLICKABLE = 'a[href],button,input,select,textarea,option,label,summary,[role=button],' +
                '[role=link],[role=tab],[role=menuitem],[role=checkbox],[onclick]';
function clickTarget(w, target) {
  var el = target.closest(CLICKABLE);
  if (el) return el;
  return w.getComputedStyle(target).cursor === 'pointer' ? target : null;
}

function install(w) {
  if (w.__tarvikRecorder) return;
  w.__tarvikRecorder = true;
  var d = w.document;
  // A click with Alt held is a read: the page never sees it, nor the presses around it.
  ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'auxclick'].forEach(function (type) {
    w.addEventListener(type, function (e) {
      if (e.altKey && !off(w) && !ours(e)) { e.preventDefault(); e.stopImmediatePropagation(); }
    }, true);
  });
  w.addEventListener('click', function (e) {
    if (off(w) || ours(e) || !e.target || e.target.nodeType !== 1) return;
    if (e.altKey) {
      e.preventDefault();
      e.stopImmediatePropagation();
      var t = e.target, f = /^(input|textarea|select)$/.test(t.localName);
      record(w, 'read', t, {field: f});
      return;
    }
    if (e.detail > 1) return;
    var el = clickTarget(w, e.target);
    if (!el) return;
    var t2 = el.localName, ty = typeOf(el);
    if (t2 === 'input' && (ty === 'checkbox' || ty === 'radio')) return record(w, 'check', el, {});
    if (t2 === 'label' || t2 === 'select' || t2 === 'option' || t2 === 'textarea') return;
    if (t2 === 'input' && !/^(submit|button|reset|image)$/.test(ty)) return;
    record(w, 'click', el, {});
  }, true);
  w.addEventListener('dblclick', function (e) {
    if (off(w) || ours(e) || !e.target || e.target.nodeType !== 1 || e.altKey) return;
    var el = clickTarget(w, e.target) || e.target;
    record(w, 'dblclick', el, {});
  }, true);
  w.addEventListener('change', function (e) {
    var el = e.target;
    if (off(w) || !el || el.nodeType !== 1) return;
    var t = el.localName, ty = typeOf(el);
    if (t === 'select') {
      var o = el.options[el.selectedIndex];
      return record(w, 'select', el, {value: String(el.selectedIndex), item: o ? norm(o) : ''});
    }
    if (t === 'input' && /^(checkbox|radio|submit|button|reset|image|file|range|color|hidden)$/.test(ty)) return;
    if (t !== 'input' && t !== 'textarea') return;
    record(w, isDate(el) ? 'date' : 'type', el, {value: el.value});
  }, true);
  // The answer to a page dialog is known only to the page's own call.
  ['alert', 'confirm', 'prompt'].forEach(function (name) {
    var original = w[name];
    w[name] = function (message) {
      var answer = original.apply(w, arguments);
      if (!off(w))
        push(w, {kind: 'dialog', value: message === undefined ? '' : String(message),
                 accepted: name === 'alert' ? true : name === 'confirm' ? !!answer : answer !== null});
      return answer;
    };
  });
}
function installAll(w) {
  install(w);
  var frames = w.document.querySelectorAll('iframe,frame');
  for (var i = 0; i < frames.length; i++) {
    var cw = null;
    try { cw = frames[i].contentWindow; if (cw) cw.document.documentElement; } catch (e) { cw = null; }
    if (cw && cw.document && cw.document.documentElement) installAll(cw);
  }
}

function panel() {
  var doc = W.document, host = doc.querySelector(HOST);
  if (!host) {
    host = doc.createElement(HOST);
    var root = host.attachShadow({mode: 'open'});
    root.innerHTML =
        '<style>div{position:fixed;right:12px;bottom:12px;z-index:2147483647;' +
        'font:14px/1.4 Segoe UI,Arial,sans-serif;background:#fffbe6;color:#222;' +
        'border:2px solid #d9534f;border-radius:6px;padding:8px 12px;box-shadow:0 2px 8px #0004}' +
        'b{color:#d9534f;margin-right:10px}span{margin-right:10px}' +
        'button{font:inherit;padding:2px 12px;cursor:pointer}</style>' +
        '<div><b>● Запись команд</b><span></span><button type="button">Готово</button></div>';
    root.querySelector('button').addEventListener('click', function () {
      push(W, {kind: 'done'});
    });
    doc.documentElement.appendChild(host);
  }
  var r = host.shadowRoot;
  // Each look counted: a look that began after an action has taken it from the page.
  host.dataset.looks = String((Number(host.dataset.looks) || 0) + 1);
  r.querySelector('span').textContent = 'Строк: ' + rows;
  if (finished) {
    r.querySelector('b').textContent = 'Запись окончена';
    r.querySelector('button').disabled = true;
  }
}

// The session may stand in a frame, where another client of it put it: the recorder works from
// the tab's own document all the same.
var W = window;
try { if (window.top.document) W = window.top; } catch (e) {}
if (finished) W.__tarvikRecorderOff = true;
else installAll(W);
panel();
var taken = load(W);
save(W, []);
return {events: taken, hidden: W.document.visibilityState === 'hidden', title: W.document.title,
        now: Date.now()};
)js";
