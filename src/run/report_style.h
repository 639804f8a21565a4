#pragma once
// The run report's one stylesheet, inline in the page: nothing is fetched from elsewhere.

// Table cells wrap between words only: a column too narrow for its longest word widens the
// table, which then scrolls sideways inside its box ("гото/во" would read as two words).
inline constexpr char kStyle[] = R"css(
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
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:13px}
th,td{padding:3px 8px;border-bottom:1px solid #eef0f3;text-align:left;vertical-align:top}
th{background:#f8f9fa;border-bottom:1px solid #dde1e6;white-space:nowrap}
td:nth-child(-n+2),td:nth-child(4),td:nth-child(6){text-align:right;white-space:nowrap}
td:nth-child(5){white-space:nowrap}
tr.f td{background:#fff5f5}
tr.f td:nth-child(7){color:#9b1c1c;font-weight:600}
tr.gap td{text-align:center;color:#52606d;background:#f8f9fa;padding:8px}
@media (max-width:640px){dl{grid-template-columns:1fr;gap:0}dd{margin-bottom:8px}}
@media print{body{background:#fff}section{border:0;padding:0}.scroll{overflow:visible}}
)css";
