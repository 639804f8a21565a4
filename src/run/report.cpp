/*
 * Builds the report of a run as one HTML page and returns it as a string; writing it out is left
 * to the caller. report_html gathers the page times of the records once, then hands the same
 * growing string to one helper per section, so the order of those calls is the order of the page.
 * Style and chart are embedded in the page, while screenshots and page sources are only linked by
 * file name. Text from the run passes through html_escape, file names through url_escape first,
 * and fractional numbers through decimal. Records keep the order they are given in, which the page
 * describes as the order of completion.
 */
#include "run/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/utf8.h"

namespace {

using Result = ReportRecord::Result;

// Decides which records are tinted in the table, drawn with the failure marks and listed under
// failures. A stopped record counts; an abandoned one does not.
bool failed(const ReportRecord& r) {
  return r.result == Result::failed || r.result == Result::stopped;
}

// Non-negative whole numbers only; the caller puts the sign.
std::string digits(std::uint64_t v) { return std::to_string(v); }

// `value` with `places` decimals and `point` between: by hand, since the C library's formatting
// follows the locale and the report must read the same wherever it is written.
std::string decimal(double value, int places, char point) {
  // NaN and infinity have no whole number to round to, so they print as 0. The bound below keeps
  // the scaled value within long long: 1e15 with two places is 1e17.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -1e15, 1e15);
  std::uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  // Rounding is done once, on the scaled whole number, so a carry reaches the integer part: 1.996
  // with two places gives 200 and prints as 2.00. The sign is taken after rounding, so -0.004
  // prints as 0.00 without a minus.
  const long long scaled = std::llround(value * static_cast<double>(scale));
  const bool negative = scaled < 0;
  const std::uint64_t whole = static_cast<std::uint64_t>(negative ? -scaled : scaled);
  std::string text = (negative ? "-" : "") + digits(whole / scale);
  if (places > 0) {
    std::string fraction = digits(whole % scale);
    // Leading zeros of the fraction are lost in the remainder and put back here: 3.05 scales to
    // 305, the remainder is 5, and one zero makes it 05. The remainder is below scale, so it has
    // at most `places` digits and the padding count cannot go negative.
    text += point + std::string(places - fraction.size(), '0') + fraction;
  }
  return text;
}

// SVG coordinates: a tenth of a pixel is finer than any screen shows.
std::string coord(double v) { return decimal(v, 1, '.'); }

// A count as Russian prints it: "9999", "10 000" (no-break spaces; four digits stay together).
std::string count_text(long long n) {
  const bool negative = n < 0;
  const std::string d = digits(static_cast<std::uint64_t>(negative ? -n : n));
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // A space goes in wherever the digits left are a multiple of three: 1234567 is split before
    // index 1 (six left) and index 4 (three left), giving 1 234 567.
    if (d.size() > 4 && i > 0 && (d.size() - i) % 3 == 0) out += "\u00a0";
    out += d[i];
  }
  return (negative ? "-" : "") + out;
}

// Pads minutes and seconds after a larger unit; meant for values from 0 to 59, as a negative one
// would get its zero before the minus.
std::string two_digits(long long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A run's length: "42,5 с" under a minute, else whole hours, minutes and seconds.
std::string duration_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // The limit is 59.95 and not 60 because one decimal would round anything from there up to "60,0
  // с". So 59.94 prints as "59,9 с" and 59.96 goes on to become "1 мин 00 с".
  if (seconds < 59.95) return decimal(seconds, 1, ',') + " с";
  const long long s = std::llround(std::min(seconds, 1e12));
  // 3725 seconds give h = 1, m = 62 % 60 = 2 and sec = 5, printed as "1 ч 02 мин 05 с". The cap on
  // the line above keeps llround within its range.
  const long long h = s / 3600, m = s / 60 % 60, sec = s % 60;
  if (h > 0) return std::to_string(h) + " ч " + two_digits(m) + " мин " + two_digits(sec) + " с";
  return std::to_string(m) + " мин " + two_digits(sec) + " с";
}

// The switch has no default, so a compiler can warn when a new Result is left out; the empty
// string after it covers a value outside the enumeration.
const char* result_text(Result r) {
  switch (r) {
    case Result::done:
      return "готово";
    case Result::failed:
      return "ошибка";
    case Result::stopped:
      return "остановка";
    case Result::abandoned:
      return "прервано";
  }
  return "";
}

// The first `max` code points of `text`, with "…" when more followed.
std::string cut(std::string_view text, std::size_t max) {
  // Moves by whole code points, so a multi-byte character is not split. `pos` ends on the first
  // byte not kept.
  std::size_t pos = 0, n = 0;
  char32_t cp;
  while (pos < text.size() && n < max) {
    utf8::decode(text, pos, cp);
    ++n;
  }
  // Text of exactly `max` code points has been read to its end here and is returned whole, without
  // the ellipsis.
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "…";
}

// The result is already HTML: passing it through html_escape again would show the entities as
// text.
std::string or_dash(std::string_view text) { return text.empty() ? "—" : html_escape(text); }

// The nth-child rules depend on the cell order in add_row: cells 1, 2, 4 and 6 (number, line,
// session, time) are aligned right, cell 5 (start) does not wrap, and cell 7 (result) turns red in
// a failed row. Moving or adding a column there means renumbering these rules. The classes f and
// gap are set by add_row and add_records.
const char kStyle[] = R"css(
:root{color-scheme:light}
body{margin:0;background:#f3f4f6;color:#1f2933;font:15px/1.45 "Segoe UI",system-ui,-apple-system,Roboto,"Helvetica Neue",Arial,sans-serif}
main{max-width:1120px;margin:0 auto;padding:24px 20px 48px}
h1{font-size:26px;margin:0 0 6px}
h2{font-size:19px;margin:0 0 12px}
h3{font-size:16px;margin:0 0 4px}
section{background:#fff;border:1px solid #dde1e6;border-radius:8px;padding:18px 20px;margin:16px 0}
.period{color:#52606d;margin:0 0 10px}
.ending{display:inline-block;padding:6px 12px;border-radius:6px;font-weight:600;margin:0}
.ok{background:#e3f4e8;color:#1d6b34}
.bad{background:#fde8e8;color:#9b1c1c}
dl{display:grid;grid-template-columns:max-content 1fr;gap:6px 20px;margin:0}
dt{color:#52606d}
dd{margin:0;overflow-wrap:anywhere}
code{font:13px/1.4 Consolas,"DejaVu Sans Mono",monospace;background:#f3f4f6;padding:1px 4px;border-radius:3px;overflow-wrap:anywhere}
.figures{display:grid;grid-template-columns:repeat(auto-fill,minmax(170px,1fr));gap:12px}
.figures+.figures{margin-top:12px}
.figure{border:1px solid #e4e7eb;border-radius:8px;padding:12px 14px}
.figure b{display:block;font-size:32px;line-height:1.15;font-weight:700;white-space:nowrap}
.figure span{color:#52606d;font-size:13px}
.figure.alarm b{color:#c53030}
svg{display:block;width:100%;height:auto}
svg text{fill:#52606d;font-size:12px}
svg text.p95{fill:#b45309;paint-order:stroke;stroke:#fff;stroke-width:4px;stroke-linejoin:round}
svg path{fill:none}
.legend{color:#52606d;font-size:13px;margin:8px 0 0}
.legend i{display:inline-block;width:10px;height:10px;border-radius:50%;margin:0 5px 0 14px;vertical-align:-1px}
.legend i:first-child{margin-left:0}
.legend .done{background:#2b6cb0}
.legend .bad{background:#d62828}
.legend .p95{background:#d97706;border-radius:0;height:2px;width:16px;vertical-align:3px}
.failure{display:flex;gap:18px;padding:14px 0;border-top:1px solid #e4e7eb}
.failure:first-of-type{border-top:0}
.thumb{flex:none;width:200px}
.thumb img{display:block;width:200px;height:125px;object-fit:cover;object-position:top;border:1px solid #cbd2d9;border-radius:4px;background:#f3f4f6}
.thumb.none{height:125px;display:flex;align-items:center;justify-content:center;color:#7b8794;border:1px dashed #cbd2d9;border-radius:4px}
.meta{color:#52606d;margin:0 0 6px}
.reason{white-space:pre-wrap;overflow-wrap:anywhere;margin:0 0 6px}
.files{margin:0}
.tag{font-size:12px;font-weight:600;padding:2px 7px;border-radius:10px;margin-right:6px;vertical-align:2px}
.note{color:#52606d}
table{border-collapse:collapse;width:100%;font-size:13px}
th,td{padding:3px 8px;border-bottom:1px solid #eef0f3;text-align:left;vertical-align:top}
td{overflow-wrap:anywhere}
th{position:sticky;top:0;background:#f8f9fa;border-bottom:1px solid #dde1e6}
td:nth-child(-n+2),td:nth-child(4),td:nth-child(6){text-align:right;white-space:nowrap}
td:nth-child(5){white-space:nowrap}
tr.f td{background:#fff5f5}
tr.f td:nth-child(7){color:#9b1c1c;font-weight:600}
tr.gap td{text-align:center;color:#52606d;background:#f8f9fa;padding:8px}
@media print{body{background:#fff}section{border:0;padding:0}th{position:static}}
)css";

// `html` goes in as it stands, so the caller escapes it; `term` is expected to be a literal of
// this code.
void add_item(std::string& out, const char* term, const std::string& html) {
  out += "<dt>";
  out += term;
  out += "</dt><dd>";
  out += html;
  out += "</dd>\n";
}

// Optional facts differ in how they vanish: an empty stop reason or output file name drops its
// row, while an empty address, list or command file keeps the row with a dash.
void add_run(std::string& out, const ReportRun& run) {
  out += "<section id=\"run\">\n<h2>Запуск</h2>\n<dl>\n";
  add_item(out, "Начало", or_dash(run.started));
  add_item(out, "Окончание", or_dash(run.ended));
  add_item(out, "Длительность", duration_text(run.seconds));
  add_item(out, "Как завершилась",
           or_dash(run.ending) + ", код завершения " + std::to_string(run.exit_status));
  if (!run.stop_reason.empty()) add_item(out, "Причина остановки", html_escape(run.stop_reason));
  add_item(out, "Начало адреса",
           run.url.empty() ? "—" : "<code>" + html_escape(run.url) + "</code>");
  add_item(out, "Конец адреса",
           run.urltail.empty() ? "—" : "<code>" + html_escape(run.urltail) + "</code>");
  add_item(out, "Список ID", or_dash(run.idlist) + ", ID в списке: " + count_text(run.id_count));
  add_item(out, "Файл команд", or_dash(run.commandfile));
  add_item(out, "Сессий браузера", std::to_string(run.sessions));
  if (!run.failed_file.empty()) add_item(out, "Файл строк с ошибкой", html_escape(run.failed_file));
  if (!run.remaining_file.empty())
    add_item(out, "Файл для продолжения", html_escape(run.remaining_file));
  out += "</dl>\n</section>\n";
}

// `value` and `label` are inserted unescaped; callers pass formatted numbers and literals. `alarm`
// only changes the colour of the number.
void add_figure(std::string& out, const std::string& value, const char* label, bool alarm) {
  out += alarm ? "<div class=\"figure alarm\"><b>" : "<div class=\"figure\"><b>";
  out += value;
  out += "</b><span>";
  out += label;
  out += "</span></div>\n";
}

void add_figures(std::string& out, const ReportRun& run, const std::vector<double>& times) {
  double sum = 0;
  for (double t : times) sum += t;
  // With no records the mean is set to 0 instead of dividing by zero; percentile does the same for
  // an empty list.
  const double mean = times.empty() ? 0 : sum / static_cast<double>(times.size());
  out += "<section id=\"figures\">\n<h2>Итоги</h2>\n<div class=\"figures\">\n";
  add_figure(out, count_text(run.done), "записей выполнено", false);
  add_figure(out, count_text(run.failed), "записей с ошибкой", run.failed > 0);
  add_figure(out, count_text(run.not_reached), "не обработано", run.not_reached > 0);
  add_figure(out, count_text(run.reads_not_found), "чтений без результата", false);
  add_figure(out, count_text(run.logins_renewed), "повторных входов", false);
  // Unlike the other figures this one is left out at zero, and is in the alarm colour whenever it
  // appears.
  if (run.browsers_replaced > 0)
    add_figure(out, count_text(run.browsers_replaced), "заменено браузеров", true);
  out += "</div>\n<div class=\"figures\">\n";
  add_figure(out, seconds_text(mean), "среднее время страницы", false);
  add_figure(out, seconds_text(percentile(times, 95)), "95-й процентиль времени страницы", false);
  out += "</div>\n</section>\n";
}

// Tick steps of 1, 2 or 5 times a power of ten, about `parts` of them to `span`.
double nice_step(double span, double parts) {
  // `span` must be above zero for the logarithm, which both callers ensure with a lower bound. For
  // a span of 7.3 in 4 parts, raw is 1.825 and magnitude 1, so 2 is the first step large enough.
  // The factor 0.999 below keeps a rounding error from pushing an exact fit to the next step. When
  // even 5 is too small, as for raw = 7, the step is 10.
  const double raw = span / parts;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * magnitude >= raw * 0.999) return m * magnitude;
  return 10 * magnitude;
}

void add_chart(std::string& out, const std::vector<ReportRecord>& records,
               const std::vector<double>& times) {
  out += "<section id=\"chart\">\n<h2>Время страниц по ходу работы</h2>\n";
  // Without records there is no scale to build, so the section ends with a note and must still
  // close its own tag.
  if (records.empty()) {
    out += "<p class=\"note\">Ни одной записи не обработано.</p>\n</section>\n";
    return;
  }
  const std::vector<ChartMark> marks = chart_marks(records, kReportMarksMax);
  constexpr double width = 960, height = 320, left = 64, right = 20, top = 18, bottom = 48;
  constexpr double plot_w = width - left - right, plot_h = height - top - bottom;
  const double n = static_cast<double>(records.size());

  // The scale follows the slowest finite time, taken from y_max so that the bars of merged records
  // fit too, not just their averages.
  double highest = 0;
  for (const ChartMark& m : marks)
    if (std::isfinite(m.y_max)) highest = std::max(highest, m.y_max);
  const double y_step = nice_step(std::max(highest, 0.1), 4);
  // The top is a whole number of steps: a highest time of 7.3 has step 2 and top 8. Taking off
  // 1e-9 keeps a highest time lying on a grid line, such as 8, from gaining an empty band, and the
  // lower bound of one step keeps y_top above zero when all times are 0, since py divides by it.
  const double y_top = y_step * std::max(1.0, std::ceil(highest / y_step - 1e-9));
  // The smallest span of 0.1 in 4 parts gives a step of 0.05, so two decimals are enough to tell
  // the labels apart.
  const int y_places = y_step >= 1 ? 0 : y_step >= 0.1 ? 1 : 2;
  const auto px = [&](double x) {
    // Record numbers start at 1, so record 1 lies on the left edge and record n on the right. A
    // single record goes in the middle, where the formula would divide zero by zero.
    return left + (n > 1 ? (x - 1) / (n - 1) * plot_w : plot_w / 2);
  };
  // SVG's y grows downwards, so the height is subtracted from the bottom of the plot. A time that
  // is not finite is drawn on the base line.
  const auto py = [&](double y) {
    if (!std::isfinite(y)) y = 0;
    return top + plot_h - std::clamp(y / y_top, 0.0, 1.0) * plot_h;
  };

  out +=
      "<svg viewBox=\"0 0 960 320\" role=\"img\" aria-label=\"Время каждой страницы в секундах "
      "по порядку завершения записей\">\n";
  // Grid and labels of the y axis.
  std::string grid;
  // Repeated addition of the step may end slightly above y_top; the small margin keeps the topmost
  // grid line from being lost.
  for (double y = 0; y <= y_top * (1 + 1e-9); y += y_step) {
    const std::string at = coord(py(y));
    grid += "M" + coord(left) + " " + at + "H" + coord(left + plot_w);
    out += "<text x=\"" + coord(left - 8) + "\" y=\"" + at + "\" text-anchor=\"end\" dy=\"4\">" +
           decimal(y, y_places, ',') + " с</text>\n";
  }
  out += "<path d=\"" + grid + "\" stroke=\"#e4e7eb\"/>\n";
  // Labels of the x axis: the first record and round numbers after it.
  const double x_step = std::max(1.0, std::round(nice_step(std::max(n - 1, 1.0), 6)));
  // A round number is taken only when more than 40 units right of the last label, so texts do not
  // overlap. With a step of 1 the loop starts at record 1 again, and that repeat is dropped as its
  // distance is zero. For 1000 records the step is 200 and the labels are 1, 200, 400, 600, 800
  // and 1000.
  std::vector<double> xs{1};
  for (double x = x_step; x <= n; x += x_step)
    if (px(x) - px(xs.back()) > 40) xs.push_back(x);
  std::string ticks;
  for (double x : xs) {
    const std::string at = coord(px(x));
    ticks += "M" + at + " " + coord(top + plot_h) + "v5";
    out += "<text x=\"" + at + "\" y=\"" + coord(top + plot_h + 19) + "\" text-anchor=\"middle\">" +
           count_text(static_cast<long long>(x)) + "</text>\n";
  }
  out += "<path d=\"M" + coord(left) + " " + coord(top + plot_h) + "H" + coord(left + plot_w) +
         ticks + "\" stroke=\"#7b8794\"/>\n";
  out += "<text x=\"" + coord(left + plot_w / 2) + "\" y=\"" + coord(height - 6) +
         "\" text-anchor=\"middle\">Записи в порядке завершения</text>\n";

  // The 95th percentile as a dashed line, so that a slow tail shows against it.
  const double p95 = percentile(times, 95);
  out += "<path d=\"M" + coord(left) + " " + coord(py(p95)) + "H" + coord(left + plot_w) +
         "\" stroke=\"#d97706\" stroke-dasharray=\"6 4\"/>\n";
  // The label sits just above the line at its right end; the p95 class gives the text a white
  // outline so that it stays readable over the marks.
  out += "<text x=\"" + coord(left + plot_w - 4) + "\" y=\"" + coord(py(p95) - 5) +
         "\" text-anchor=\"end\" class=\"p95\">95-й процентиль " + seconds_text(p95) + "</text>\n";

  // One path per kind of mark: thousands of marks stay a handful of elements to draw.
  const double bucket_w =
      std::clamp(plot_w / std::max(1.0, static_cast<double>(marks.size()) / 2) * 0.7, 1.0, 6.0);
  // Dots shrink once there are more than 500 records, to limit how much neighbours cover each
  // other.
  const double dot = records.size() > 500 ? 3.5 : 5;
  // Both arrays are indexed by ChartMark::failed: 0 holds the ordinary marks, 1 the failures.
  std::string bars[2], dots[2];
  for (const ChartMark& m : marks) {
    const std::string x = coord(px(m.x));
    if (m.count > 1 && m.y_max > m.y_min)
      bars[m.failed] += "M" + x + " " + coord(py(m.y_max)) + "V" + coord(py(m.y_min));
    // A segment of zero length shows only because the path below has round line caps, which turn
    // it into a dot as wide as the stroke. With any other cap style the dots would disappear.
    dots[m.failed] += "M" + x + " " + coord(py(m.y)) + "h0";
  }
  const char* colour[2] = {"#2b6cb0", "#d62828"};
  const char* bar_colour[2] = {"#90b4de", "#f08c8c"};
  // Failures come second, and their dots are 3 units wider, so they are painted over the ordinary
  // marks and stay visible among thousands of them.
  for (int f = 0; f < 2; ++f) {
    if (!bars[f].empty())
      out += "<path d=\"" + bars[f] + "\" stroke=\"" + bar_colour[f] + "\" stroke-width=\"" +
             coord(bucket_w) + "\"/>\n";
    if (!dots[f].empty())
      out += std::string("<path d=\"") + dots[f] + "\" stroke=\"" + colour[f] +
             "\" stroke-linecap=\"round\" stroke-width=\"" + coord(f ? dot + 3 : dot) + "\"/>\n";
  }
  out +=
      "</svg>\n<p class=\"legend\"><i class=\"done\"></i>выполнена"
      "<i class=\"bad\"></i>ошибка или остановка<i class=\"p95\"></i>95-й процентиль";
  out += "</p>\n";
  // The same comparison makes chart_marks start merging, so the explanation appears exactly when
  // neighbouring records share a mark.
  if (records.size() > kReportMarksMax)
    out += "<p class=\"legend\">Записей больше " +
           count_text(static_cast<long long>(kReportMarksMax)) +
           ", поэтому соседние записи объединены: полоса — от самой быстрой до самой медленной, "
           "точка — среднее.</p>\n";
  out += "</section>\n";
}

void add_file_link(std::string& out, const std::string& name, const char* text) {
  // The order matters: url_escape makes the name a valid relative address, then html_escape fits
  // that into the attribute. The title keeps the readable name.
  out += "<a href=\"" + html_escape(url_escape(name)) + "\" title=\"" + html_escape(name) + "\">" +
         text + "</a>";
}

void add_failures(std::string& out, const ReportRun& run,
                  const std::vector<ReportRecord>& records) {
  out += "<section id=\"failures\">\n<h2>Ошибки и остановка</h2>\n";
  std::size_t shown = 0, total = 0;
  for (const ReportRecord& r : records) {
    if (!failed(r)) continue;
    // Counting goes on past the limit, since the note at the end needs the full total. With a
    // limit of 100 and 130 failures, 100 are written out and total still reaches 130.
    if (++total > kReportFailuresShown) continue;
    ++shown;
    out += "<article class=\"failure\">\n";
    if (!r.screenshot.empty()) {
      const std::string src = html_escape(url_escape(r.screenshot));
      out += "<a class=\"thumb\" href=\"" + src + "\"><img src=\"" + src +
             "\" alt=\"Снимок страницы\" loading=\"lazy\"></a>\n";
    } else {
      out += "<div class=\"thumb none\">Снимка нет</div>\n";
    }
    out += "<div>\n<h3><span class=\"tag bad\">";
    out += r.result == Result::stopped ? "Остановка" : "Ошибка";
    out += "</span>ID <code>" + html_escape(r.id) + "</code></h3>\n";
    out += "<p class=\"meta\">Строка " + count_text(static_cast<long long>(r.line)) + " · сессия " +
           std::to_string(r.session) + " · начало " + or_dash(r.started) + " · " +
           seconds_text(r.seconds) + "</p>\n";
    out += "<p class=\"reason\">" +
           (r.reason.empty() ? "Причина не записана" : html_escape(r.reason)) + "</p>\n";
    if (!r.screenshot.empty() || !r.page_source.empty()) {
      out += "<p class=\"files\">";
      if (!r.screenshot.empty()) add_file_link(out, r.screenshot, "Снимок экрана");
      if (!r.screenshot.empty() && !r.page_source.empty()) out += " · ";
      if (!r.page_source.empty()) add_file_link(out, r.page_source, "Код страницы");
      out += "</p>\n";
    }
    out += "</div>\n</article>\n";
  }
  if (total == 0) out += "<p class=\"note\">Ни одна запись не завершилась ошибкой.</p>\n";
  // Only a shortened list gets this note; it names the file with the failed rows when the run has
  // one.
  if (total > shown) {
    out += "<p class=\"note\">Показаны первые " + count_text(static_cast<long long>(shown)) +
           " из " + count_text(static_cast<long long>(total)) + " записей с ошибкой";
    if (!run.failed_file.empty()) out += "; все они — в файле " + html_escape(run.failed_file);
    out += ".</p>\n";
  }
  out += "</section>\n";
}

void add_row(std::string& out, std::size_t number, const ReportRecord& r) {
  out += failed(r) ? "<tr class=\"f\"><td>" : "<tr><td>";
  out += digits(number);
  out += "</td><td>";
  out += digits(r.line);
  out += "</td><td>";
  out += html_escape(r.id);
  out += "</td><td>";
  out += std::to_string(r.session);
  out += "</td><td>";
  out += html_escape(r.started);
  out += "</td><td>";
  out += seconds_text(r.seconds);
  out += "</td><td>";
  out += result_text(r.result);
  out += "</td>";
  // Writes a fixed number of cells whatever the record holds, so that rows with few values still
  // fill the table's columns.
  for (std::size_t i = 0; i < kReportValuesShown; ++i) {
    out += "<td>";
    // Cutting comes before escaping: the limit then counts characters of the value itself, and an
    // entity such as &amp; cannot be cut in half.
    if (i < r.values.size()) out += html_escape(cut(r.values[i], kReportValueChars));
    // The last shown cell also tells how many values were left out: with three shown, a record of
    // five values gets "(ещё 2)".
    if (i + 1 == kReportValuesShown && r.values.size() > kReportValuesShown)
      out +=
          " <span class=\"note\">(ещё " + digits(r.values.size() - kReportValuesShown) + ")</span>";
    out += "</td>";
  }
  out += "</tr>\n";
}

void add_records(std::string& out, const std::vector<ReportRecord>& records) {
  const std::size_t n = records.size();
  const bool whole = n <= kReportRowsMax;
  out += "<section id=\"all\">\n<h2>Все записи</h2>\n<p class=\"note\">";
  if (whole)
    out += "Записей: " + count_text(static_cast<long long>(n));
  else
    out += "Записей: " + count_text(static_cast<long long>(n)) + "; показаны первые " +
           count_text(static_cast<long long>(kReportRowsKept)) + " и последние " +
           count_text(static_cast<long long>(kReportRowsKept));
  out += ". Записи идут в порядке завершения; из значений видны первые " +
         std::to_string(kReportValuesShown) + ", все они — в файле значений.</p>\n";
  // The three value headings are written out by hand, so they have to change together with
  // kReportValuesShown.
  out +=
      "<table id=\"records\">\n<thead><tr><th>№</th><th>Строка</th><th>ID</th><th>Сессия</th>"
      "<th>Начало</th><th>Время</th><th>Итог</th><th>Значение 1</th><th>Значение 2</th>"
      "<th>Значение 3</th></tr></thead>\n<tbody>\n";
  const std::size_t head = whole ? n : kReportRowsKept;
  for (std::size_t i = 0; i < head; ++i) add_row(out, i + 1, records[i]);
  if (!whole) {
    // `tail` is the index of the first row after the gap, and so also the number, counted from 1,
    // of the last row left out. With 1000 rows kept at each end of 5000, tail is 4000 and the gap
    // reads 3000 records, from 1001 to 4000. The unsigned subtraction needs n to be at least twice
    // kReportRowsKept, otherwise it wraps and the two parts overlap.
    const std::size_t tail = n - kReportRowsKept;
    out += "<tr class=\"gap\"><td colspan=\"" + std::to_string(7 + kReportValuesShown) +
           "\">… пропущено записей: " + count_text(static_cast<long long>(tail - head)) + " (с " +
           count_text(static_cast<long long>(head + 1)) + "-й по " +
           count_text(static_cast<long long>(tail)) + "-ю) …</td></tr>\n";
    for (std::size_t i = tail; i < n; ++i) add_row(out, i + 1, records[i]);
  }
  out += "</tbody>\n</table>\n</section>\n";
}

}  // namespace

// Two decimals and a comma: 7.456 becomes "7,46 с". A value that is not finite prints as "0,00 с".
std::string seconds_text(double seconds) { return decimal(seconds, 2, ',') + " с"; }

// Both kinds of quote are replaced as well, so the result fits element text and quoted attributes
// alike.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Bytes that do not decode become a question mark, which keeps the page valid UTF-8. The loop
    // ends only because decode moves `pos` forward on failure too.
    if (!utf8::decode(text, pos, cp)) {
      out += '?';
      continue;
    }
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // Line breaks and tabs are kept: the failure reasons are styled with pre-wrap and show them
      // as written.
      case '\t':
      case '\n':
      case '\r':
        out += static_cast<char>(cp);
        break;
      default:
        // Control characters are errors in HTML; a NUL would even be shown as a replacement.
        if (cp < 0x20 || cp == 0x7F)
          out += '?';
        else
          out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// Works byte by byte, so a non-ASCII letter becomes one escape per UTF-8 byte: "ё" gives %D1%91. A
// slash is escaped too, so the argument is a single file name, not a path.
std::string url_escape(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // Plain char may be signed; a negative value shifted right would index outside `hex`.
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

// Nearest rank, without interpolation: the result is one of the given times. For 20 values and p =
// 95 the rank is 19, the second largest. The vector is taken by value, so sorting leaves the
// caller's order alone.
double percentile(std::vector<double> values, double p) {
  // NaN has no place in an ordering, and std::sort requires a consistent one.
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  // The product may land a hair above a whole number, and ceil would then pick the next value;
  // taking off 1e-9 prevents that.
  const double rank = std::ceil(std::clamp(p, 0.0, 100.0) / 100 * n - 1e-9);
  // A rank of 0, from p = 0, is raised to 1 before the subtraction, which would otherwise wrap
  // around; p = 0 thus gives the smallest value.
  const std::size_t index = static_cast<std::size_t>(std::clamp(rank, 1.0, n)) - 1;
  return values[index];
}

std::vector<ChartMark> chart_marks(const std::vector<ReportRecord>& records,
                                   std::size_t max_marks) {
  std::vector<ChartMark> marks;
  const std::size_t n = records.size();
  // Few enough records are not merged: each gets a mark with count 1 and equal minimum, mean and
  // maximum, for which add_chart draws a dot and no bar.
  if (n <= max_marks) {
    marks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double s = records[i].seconds;
      marks.push_back({static_cast<double>(i + 1), s, s, s, 1, failed(records[i])});
    }
    return marks;
  }
  // A bucket yields up to two marks, one for failures and one for the rest, so half as many
  // buckets keeps the total within max_marks. A limit of 0 or 1 leaves no bucket and gives an
  // empty result.
  const std::size_t buckets = max_marks / 2;
  if (buckets == 0) return marks;
  marks.reserve(max_marks);
  for (std::size_t b = 0; b < buckets; ++b) {
    // Even shares of the records, whatever n: bucket sizes differ by one at most.
    const std::size_t from = b * n / buckets, to = (b + 1) * n / buckets;
    // Failures are gathered apart from the rest, so a lone failure keeps its own mark instead of
    // vanishing in an average. With max_marks = 4 and 10 records there are two buckets of five; if
    // record 3 failed, the first gives one mark for records 1, 2, 4 and 5 and another for record
    // 3.
    ChartMark kind[2];
    double x_sum[2] = {0, 0}, y_sum[2] = {0, 0};
    std::size_t count[2] = {0, 0};
    for (std::size_t i = from; i < to; ++i) {
      const int f = failed(records[i]);
      const double s = records[i].seconds;
      // The first record of a kind sets both ends of the range; starting from zero would pull
      // every minimum down to 0.
      if (count[f] == 0) kind[f].y_min = kind[f].y_max = s;
      kind[f].y_min = std::min(kind[f].y_min, s);
      kind[f].y_max = std::max(kind[f].y_max, s);
      x_sum[f] += static_cast<double>(i + 1);
      y_sum[f] += s;
      ++count[f];
    }
    for (int f = 0; f < 2; ++f) {
      // A kind without records in this bucket gets no mark, which also keeps the divisions below
      // from dividing by zero.
      if (count[f] == 0) continue;
      kind[f].count = count[f];
      // The mark stands at the mean record number of its kind, which may be fractional; px accepts
      // that.
      kind[f].x = x_sum[f] / static_cast<double>(count[f]);
      // Clamped: the sum's rounding may take the mean of equal times past them.
      kind[f].y =
          std::clamp(y_sum[f] / static_cast<double>(count[f]), kind[f].y_min, kind[f].y_max);
      kind[f].failed = f == 1;
      marks.push_back(kind[f]);
    }
  }
  return marks;
}

std::string report_html(const ReportRun& run, const std::vector<ReportRecord>& records) {
  // Times of all records go in, failed and stopped ones included, so the mean, the percentile and
  // the dashed line in the chart describe the same set.
  std::vector<double> times;
  times.reserve(records.size());
  for (const ReportRecord& r : records) times.push_back(r.seconds);

  std::string out;
  // Only a size estimate to spare reallocations; a longer page still grows as needed.
  out.reserve(16384 + records.size() * 180);
  out +=
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Отчёт о работе Tarvik — " +
      html_escape(run.started) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<main>\n";
  out += "<header>\n<h1>Отчёт о работе Tarvik</h1>\n<p class=\"period\">" + or_dash(run.started) +
         " — " + or_dash(run.ended) + " · " + duration_text(run.seconds) + "</p>\n";
  // The colour follows the exit status alone: a run with failed records that ended with 0 still
  // gets the green banner.
  out += std::string("<p class=\"ending ") + (run.exit_status == 0 ? "ok" : "bad") + "\">" +
         or_dash(run.ending) + " · код завершения " + std::to_string(run.exit_status) + "</p>\n";
  out += "</header>\n";
  add_run(out, run);
  add_figures(out, run, times);
  add_chart(out, records, times);
  add_failures(out, run, records);
  add_records(out, records);
  out += "</main>\n</body>\n</html>\n";
  return out;
}
