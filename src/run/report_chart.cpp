/*
 * Turns the run's records into an inline SVG chart, built up as one string. The records become
 * marks, the highest finite mark sets the y scale, and two lambdas map record number and seconds
 * to SVG units; grid, axes, percentile line and marks all go through them, so a change of margin
 * or scale moves everything together. Elements are appended in paint order, the marks last, since
 * SVG draws later elements over earlier ones.
 */
#include "run/report_chart.h"

#include <algorithm>
#include <cmath>

#include "run/report_text.h"

namespace {

// SVG coordinates: a tenth of a pixel is finer than any screen shows.
std::string coord(double v) { return decimal(v, 1, '.'); }

// Tick steps of 1, 2 or 5 times a power of ten, about `parts` of them to `span`.
double nice_step(double span, double parts) {
  // The logarithm needs a positive span, which both callers ensure by a lower bound of 0.1 or 1. A
  // span of 7.3 in 4 parts gives raw 1.825 and magnitude 1, so the step is 2.
  const double raw = span / parts;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * magnitude >= raw * 0.999) return m * magnitude;
  // Reached when raw lies between 5 and 10 magnitudes: raw 7 gives 10.
  return 10 * magnitude;
}

}  // namespace

std::string chart_section(const std::vector<ReportRecord>& records) {
  std::vector<double> times;
  times.reserve(records.size());
  for (const ReportRecord& r : records) times.push_back(r.seconds);
  std::string out = "<section id=\"chart\">\n<h2>Время страниц по ходу работы</h2>\n";
  if (records.empty()) {
    out += "<p class=\"note\">Записей нет.</p>\n</section>\n";
    return out;
  }
  const std::vector<ChartMark> marks = chart_marks(records, kReportMarksMax);
  constexpr double width = 960, height = 320, left = 64, right = 20, top = 18, bottom = 48;
  constexpr double plot_w = width - left - right, plot_h = height - top - bottom;
  const double n = static_cast<double>(records.size());

  double highest = 0;
  for (const ChartMark& m : marks)
    if (std::isfinite(m.y_max)) highest = std::max(highest, m.y_max);
  const double y_step = nice_step(std::max(highest, 0.1), 4);
  // Rounds up to whole steps: 7.3 with a step of 2 gives a top of 8. The 1e-9 stops rounding noise
  // from adding an empty step when the highest time is an exact multiple.
  const double y_top = y_step * std::max(1.0, std::ceil(highest / y_step - 1e-9));
  const int y_places = y_step >= 1 ? 0 : y_step >= 0.1 ? 1 : 2;
  // Record 1 sits on the left edge and record n on the right; a lone record goes in the middle,
  // which also avoids dividing by n - 1 = 0.
  const auto px = [&](double x) {
    return left + (n > 1 ? (x - 1) / (n - 1) * plot_w : plot_w / 2);
  };
  // SVG's y grows downwards, so 0 seconds maps to 272 and y_top to 18. A time that is not finite
  // is drawn on the base line.
  const auto py = [&](double y) {
    if (!std::isfinite(y)) y = 0;
    return top + plot_h - std::clamp(y / y_top, 0.0, 1.0) * plot_h;
  };

  out +=
      "<svg viewBox=\"0 0 960 320\" role=\"img\" aria-label=\"Время каждой страницы в секундах "
      "по порядку завершения записей\">\n";
  // Grid and labels of the y axis.
  std::string grid;
  for (double y = 0; y <= y_top * (1 + 1e-9); y += y_step) {
    const std::string at = coord(py(y));
    grid += "M" + coord(left) + " " + at + "H" + coord(left + plot_w);
    out += "<text x=\"" + coord(left - 8) + "\" y=\"" + at + "\" text-anchor=\"end\" dy=\"4\">" +
           decimal(y, y_places, ',') + " с</text>\n";
  }
  out += "<path d=\"" + grid + "\" stroke=\"#e4e7eb\"/>\n";
  // Labels of the x axis: the first record and round numbers after it.
  const double x_step = std::max(1.0, std::round(nice_step(std::max(n - 1, 1.0), 6)));
  std::vector<double> xs{1};
  // The 40 units keep labels apart and also drop a second label for record 1 when the step is 1.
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
  out += "<text x=\"" + coord(left + plot_w - 4) + "\" y=\"" + coord(py(p95) - 5) +
         "\" text-anchor=\"end\" class=\"p95\">95-й процентиль " + seconds_text(p95) + "</text>\n";

  // One path per kind of mark: thousands of marks stay a handful of elements to draw.
  const double bucket_w =
      std::clamp(plot_w / std::max(1.0, static_cast<double>(marks.size()) / 2) * 0.7, 1.0, 6.0);
  const double dot = records.size() > 500 ? 3.5 : 5;
  std::string bars[2], dots[2];
  for (const ChartMark& m : marks) {
    const std::string x = coord(px(m.x));
    if (m.count > 1 && m.y_max > m.y_min)
      bars[m.failed] += "M" + x + " " + coord(py(m.y_max)) + "V" + coord(py(m.y_min));
    // A zero-length stroke shows only because of its round caps, as a disc as wide as the stroke.
    dots[m.failed] += "M" + x + " " + coord(py(m.y)) + "h0";
  }
  const char* colour[2] = {"#2b6cb0", "#d62828"};
  const char* bar_colour[2] = {"#90b4de", "#f08c8c"};
  // Failures come second and 3 units larger, so they lie over the other dots.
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
  if (records.size() > kReportMarksMax)
    out += "<p class=\"legend\">Записей больше " +
           count_text(static_cast<long long>(kReportMarksMax)) +
           ", поэтому соседние записи объединены: полоса — от самой быстрой до самой медленной, "
           "точка — среднее.</p>\n";
  out += "</section>\n";
  return out;
}
