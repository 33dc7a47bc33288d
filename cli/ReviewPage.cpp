/*
 * Builds the review sheet's HTML as separate strings, which the review command writes in turn.
 * Text from reports and file names goes through HtmlText, which escapes markup characters and puts
 * replacement text in place of bytes that are not UTF-8 and of control characters. Painted areas
 * become SVG rectangles laid over each thumbnail. The SVG's view box is the source picture's size,
 * so the report's pixel coordinates are used as they stand and the CSS stretches the overlay along
 * with the image.
 */
#include "cli/ReviewPage.h"

#include <algorithm>
#include <cstdint>

#include "cli/Quoting.h"

namespace rastero::cli {

namespace {

// Put in place of each byte that starts no UTF-8 sequence and of each control character, tab
// aside.
const char* const replacement = "\xEF\xBF\xBD";

// Yellow over a dark edge shows on light and dark pictures alike; the stroke keeps its width
// however far the picture is scaled.
const char* const style =
    "body{font-family:sans-serif;margin:1em 2em;background:#f4f4f4;color:#222}\n"
    "h2{border-bottom:2px solid #888;margin-top:1.5em}\n"
    ".job{background:#fff;border:1px solid #ccc;border-radius:4px;padding:.4em 1em;margin:.6em 0}\n"
    ".job h3{margin:.2em 0;font-size:1em}\n"
    ".status{display:inline-block;padding:0 .4em;border-radius:3px;background:#ddd}\n"
    "#attention .status{background:#b00;color:#fff}\n"
    "code{word-break:break-all}\n"
    ".pictures{display:flex;flex-wrap:wrap;gap:1em;margin:.5em 0}\n"
    "figure{margin:0}\n"
    ".frame{position:relative;display:inline-block;line-height:0;background:#888}\n"
    ".frame svg{position:absolute;left:0;top:0;width:100%;height:100%;overflow:visible}\n"
    ".outline{fill:none;stroke:#ff0;stroke-width:2px;vector-effect:non-scaling-stroke;"
    "filter:drop-shadow(0 0 1px #000)}\n"
    ".placeholder{width:320px;min-height:4em;box-sizing:border-box;border:2px dashed #999;padding:.5em;"
    "color:#555;background:#eee}\n"
    ".messages{margin:.2em 0;color:#700}\n";

std::string Number(int64_t value) { return std::to_string(value); }

// A region with no name reads "a region". A region named "left" of 10 x 4 at 3,5 reads "left: 10 x
// 4 at 3,5". An area of zero width or height says it painted nothing.
std::string AreaText(const ReportedArea& area) {
    const std::string region = area.region.empty() ? std::string("a region") : HtmlText(area.region);
    if (area.width == 0 || area.height == 0) return region + " painted nothing";
    return region + ": " + Number(area.width) + " x " + Number(area.height) + " at " + Number(area.left) + "," +
           Number(area.top);
}

// The area cut to the picture, in its pixels; false when nothing of it is inside.
bool Inside(const ReportedArea& area, int32_t width, int32_t height, int64_t box[4]) {
    // Pictures have at most 2^31 columns and rows; a hostile report's larger values are cut to
    // 2^40 first, so that no sum below can overflow.
    constexpr int64_t far = int64_t{1} << 40;
    const auto limited = [](int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); };
    const int64_t x = limited(area.left, -far, far);
    const int64_t y = limited(area.top, -far, far);
    const int64_t left = limited(x, 0, width);
    const int64_t top = limited(y, 0, height);
    // For a 100 x 50 picture and an area at -20,10 of 50 x 100, left is 0, top 10, right 30 and
    // bottom 50 (cut from 110), so the box is 0,10 of 30 x 40.
    const int64_t right = limited(x + limited(area.width, 0, far), 0, width);
    const int64_t bottom = limited(y + limited(area.height, 0, far), 0, height);
    // An area wholly outside the picture, or of zero width or height, draws nothing.
    if (right <= left || bottom <= top) return false;
    box[0] = left;
    box[1] = top;
    box[2] = right - left;
    box[3] = bottom - top;
    return true;
}

// preserveAspectRatio none lets the overlay stretch on each axis as the image does, so each
// rectangle stays on its pixels. The overlay is hidden from screen readers because JobStart
// already states the same areas as text.
std::string Outlines(const Thumbnail& thumbnail, const std::vector<ReportedArea>& painted) {
    std::string svg = "<svg viewBox=\"0 0 " + Number(thumbnail.sourceWidth) + " " + Number(thumbnail.sourceHeight) +
                      "\" preserveAspectRatio=\"none\" aria-hidden=\"true\">";
    for (const ReportedArea& area : painted) {
        int64_t box[4] = {};
        if (!Inside(area, thumbnail.sourceWidth, thumbnail.sourceHeight, box)) continue;
        svg += "<rect class=\"outline\" x=\"" + Number(box[0]) + "\" y=\"" + Number(box[1]) + "\" width=\"" +
               Number(box[2]) + "\" height=\"" + Number(box[3]) + "\"/>";
    }
    return svg + "</svg>";
}

}  // namespace

std::string HtmlText(const std::string& text) {
    std::string html;
    // Each input byte gives at least one output byte, so the input's size is a lower bound.
    html.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        // A length of 0 is taken as a byte that starts no valid sequence. Only that one byte is
        // replaced, and the walk goes on with the next byte.
        if (length == 0) {
            html += replacement;
            ++at;
            continue;
        }
        // Multi-byte sequences are copied whole; their bytes are all from 0x80 up, so no markup
        // character can be among them.
        if (length > 1) {
            html.append(text, at, length);
            at += length;
            continue;
        }
        const char c = text[at++];
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default:
            // Every byte below 0x20 except tab is replaced, newline and carriage return included,
            // and so is DEL.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
                html += replacement;
            } else {
                html += c;
            }
        }
    }
    return html;
}

// The job count chooses between singular and plural; "-" in `reports` is shown as standard input.
std::string PageStart(const std::vector<std::string>& reports, size_t jobs) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n"
                       "<title>rastero review</title>\n<style>\n";
    html += style;
    html += "</style>\n</head>\n<body>\n<h1>Review of " + Number(static_cast<int64_t>(jobs)) +
            (jobs == 1 ? " job" : " jobs") + "</h1>\n<p class=\"reports\">From";
    for (size_t i = 0; i < reports.size(); ++i) {
        const std::string& report = reports[i] == "-" ? std::string("standard input") : reports[i];
        html += (i == 0 ? " <code>" : ", <code>") + HtmlText(report) + "</code>";
    }
    return html + ". Painted areas are outlined in yellow.</p>\n";
}

std::string UnreadLines(const std::vector<std::string>& reports, const std::vector<ReportProblems>& problems) {
    std::string html;
    // `problems` is indexed like `reports`, one entry per report; bounding the loop by both sizes
    // keeps a shorter list from being read past its end.
    for (size_t i = 0; i < reports.size() && i < problems.size(); ++i) {
        if (problems[i].count == 0) continue;
        // The count may be larger than the number of lines listed under it, since only the first
        // problems are kept with their reasons.
        html += "<li><code>" + HtmlText(reports[i]) + "</code>: " + Number(static_cast<int64_t>(problems[i].count)) +
                (problems[i].count == 1 ? " line" : " lines") + " could not be read<ul>";
        for (const ReportProblem& problem : problems[i].told) {
            html += "<li>line " + Number(static_cast<int64_t>(problem.line)) + ": " + HtmlText(problem.why) + "</li>";
        }
        html += "</ul></li>\n";
    }
    if (html.empty()) return html;
    return "<section id=\"unread\">\n<h2>Report lines not read</h2>\n<ul>\n" + html + "</ul>\n</section>\n";
}

// `id` goes in unescaped, so it must be plain text such as the fixed names WritePage passes; the
// title is escaped.
std::string GroupStart(const char* id, const std::string& title, size_t jobs) {
    return std::string("<section id=\"") + id + "\">\n<h2>" + HtmlText(title) + " (" +
           Number(static_cast<int64_t>(jobs)) + ")</h2>\n";
}

std::string GroupEnd() { return "</section>\n"; }

std::string JobStart(const ReportedJob& job, size_t occurrence) {
    // Escaped once, then used both as the data-status attribute and as the visible status.
    const std::string status = HtmlText(job.status);
    // For job 12 shown a third time, `again` is "-3" and the id is "job-12-3"; the first showing
    // has no suffix.
    const std::string again = occurrence > 1 ? "-" + Number(static_cast<int64_t>(occurrence)) : "";
    const std::string id = "job-" + Number(job.job) + again;
    std::string html = "<article class=\"job\" id=\"" + id + "\" data-status=\"" + status +
                       "\">\n<h3>job " + Number(job.job) + " <span class=\"status\">" + status + "</span>";
    // Exit status and warnings are named only when they are not zero.
    if (job.exitCode != 0) html += ", exit status " + Number(job.exitCode);
    if (job.warnings != 0) html += ", " + Number(job.warnings) + (job.warnings == 1 ? " warning" : " warnings");
    html += "</h3>\n<p class=\"names\"><code class=\"input\">" + HtmlText(job.input) +
            "</code> \xE2\x86\x92 <code class=\"output\">" + HtmlText(job.output) + "</code></p>\n";
    if (!job.painted.empty()) {
        html += "<p class=\"painted\">";
        for (size_t i = 0; i < job.painted.size(); ++i) html += (i == 0 ? "" : "; ") + AreaText(job.painted[i]);
        html += "</p>\n";
    }
    if (!job.messages.empty()) {
        html += "<ul class=\"messages\">";
        for (const std::string& message : job.messages) html += "<li>" + HtmlText(message) + "</li>";
        html += "</ul>\n";
    }
    // The article stays open for the pictures; JobEnd closes it.
    return html;
}

std::string JobEnd() { return "</article>\n"; }

std::string Picture(const Thumbnail& thumbnail, const std::vector<ReportedArea>& painted, const std::string& role,
                    const std::string& caption) {
    std::string html = "<figure class=\"" + role + "\">";
    // A shown thumbnail is embedded as a PNG data URL at its own width and height, with the
    // outlines over it; base64 text needs no escaping. The caption serves both as alt text and as
    // the figure caption. `role` goes in unescaped as the class.
    if (thumbnail.shown) {
        html += "<div class=\"frame\"><img src=\"data:image/png;base64," + thumbnail.pngBase64 + "\" width=\"" +
                Number(thumbnail.width) + "\" height=\"" + Number(thumbnail.height) + "\" alt=\"" + HtmlText(caption) +
                "\">" + Outlines(thumbnail, painted) + "</div>";
    } else {
        html += "<div class=\"placeholder\">" + HtmlText(thumbnail.reason) + "</div>";
    }
    return html + "<figcaption>" + HtmlText(caption) + "</figcaption></figure>\n";
}

std::string PageEnd() { return "</body>\n</html>\n"; }

}  // namespace rastero::cli
