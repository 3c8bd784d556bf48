/*
 * Generates synthetic mail in two stages: the MailCorpus constructor draws shared tables of words,
 * correspondents and mailing lists, and message() then composes one mail from them with a
 * generator seeded by the message's own number. Folder, date and the document flag are settled
 * first, because compose() reads them to choose headers, size and body form. Each stage consumes
 * one sequence of random draws, so adding, removing or reordering a draw changes what is drawn
 * after it. A change in the constructor's draws therefore alters the whole corpus, while one in
 * compose() alters each message from that point on.
 */
#pragma once
// Realistic mail for the benchmarks, drawn from a fixed seed: message n is
// the same on every run and can be made on its own (in any order, on any
// thread). The mix follows a real mailbox: sizes with median about 9.4 KB,
// mean about 107 KB and 90th percentile about 114 KB; one message in ten
// carries a PDF or office document (a few over 4 MB); header blocks with
// Received, DKIM, ARC and List headers; plain, alternative and HTML-heavy
// newsletter bodies, replies with quotes; four folders. Text is drawn from
// a skewed vocabulary so that searches find rare and common words as in
// real mail. Line ends are LF, as in a Maildir.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tw::bench {

// The order is part of the contract: pick_folder() returns positions in this array, and the store
// benchmark keeps its folder ids in the same order. compose() recognises "Sent" and "Lists" by
// name, so renaming either one means changing it there too.
inline constexpr std::array<std::string_view, 4> corpus_folders = {"INBOX", "Archive", "Lists", "Sent"};

struct CorpusMessage {
    std::size_t folder = 0;   // index into corpus_folders
    std::int64_t date = 0;    // Unix seconds, also the delivery time
    bool seen = true;
    bool flagged = false;
    bool document = false;    // carries a PDF or office attachment
    std::string text;         // LF line ends
};

class MailCorpus {
public:
    // The vocabulary must come first, since make_people() takes the mailing lists' names from
    // words_. Both share one generator, so the people also depend on how many draws the vocabulary
    // used.
    explicit MailCorpus(std::uint64_t seed = 42) : seed_(seed) {
        std::mt19937_64 random(seed_);
        make_vocabulary(random);
        make_people(random);
    }

    // Message n (0-based) of a mailbox of `count` messages; dates run from
    // about four years ago to now in n's order.
    CorpusMessage message(int n, int count) const {
        // Gives each message a generator of its own, which is why message n needs none of the
        // messages before it. The arithmetic wraps modulo 2^64, and since the factor of n is odd,
        // different n give different seeds. The method only reads the shared tables, so several
        // threads can call it on one object.
        std::mt19937_64 random(seed_ * std::uint64_t{0x9E3779B97F4A7C15} +
                               static_cast<std::uint64_t>(n) * std::uint64_t{0xBF58476D1CE4E5B9});
        CorpusMessage out;
        out.folder = pick_folder(random);
        // Places n proportionally in the four years and adds up to two hours. For n = 25,000 of
        // 50,000 the share is 0.5, so 63,072,000 seconds are added to first_date, giving
        // 1,685,577,600 plus at most 7,199. Where messages lie closer together than two hours,
        // neighbours can come out in swapped order. The max() keeps a count of 0 from dividing by
        // zero.
        out.date = first_date + static_cast<std::int64_t>(static_cast<double>(n) / std::max(count, 1) * date_span) +
                   static_cast<std::int64_t>(random() % 7200);
        out.seen = random() % 100 < 82;
        out.flagged = random() % 100 < 3;
        out.document = random() % 1000 < 100;
        // compose() reads folder, date and document from the same object, so these must be filled
        // in before the call.
        out.text = compose(random, n, out);
        return out;
    }

    // The i-th most frequent vocabulary word (0 the most frequent).
    const std::string& word(std::size_t rank) const { return words_[rank]; }
    std::size_t vocabulary_size() const { return words_.size(); }
    // The address of the i-th most frequent correspondent.
    const std::string& address(std::size_t rank) const { return people_[rank].address; }

    // The RFC 5322 form with CRLF line ends, as a server sends it.
    static std::string with_crlf(std::string_view text) {
        // Expects bare LF line ends: a text that already has CRLF would get a second CR. "a\nb"
        // grows from 3 to 4 bytes. The reserve allows one added byte per 30 characters, and
        // shorter lines only cost a reallocation.
        std::string out;
        out.reserve(text.size() + text.size() / 30);
        for (const char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }

    // Bytes of the CRLF form without building it.
    static std::size_t crlf_size(std::string_view text) {
        // One byte more for each newline, which equals with_crlf(text).size().
        return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    static constexpr std::int64_t first_date = 1'622'505'600;  // 2021-06-01
    static constexpr double date_span = 4.0 * 365 * 86400;
    static constexpr std::size_t vocabulary = 24'000;

    struct Person {
        std::string name;
        std::string address;
    };

    // Lists of a project's mailing lists.
    struct MailingList {
        std::string id;
        std::string address;
    };

    void make_vocabulary(std::mt19937_64& random) {
        static constexpr std::array<std::string_view, 96> common = {
            "the", "to", "and", "of", "a", "in", "for", "is", "on", "that", "this", "with", "you", "it", "we",
            "be", "are", "as", "at", "have", "will", "from", "your", "can", "not", "or", "by", "an", "if", "please",
            "our", "all", "would", "thanks", "there", "do", "but", "about", "more", "so", "was", "has", "they",
            "meeting", "team", "new", "one", "time", "let", "know", "any", "also", "next", "week", "project",
            "report", "update", "should", "just", "like", "need", "some", "been", "which", "could", "here", "when",
            "what", "other", "review", "attached", "find", "below", "customer", "release", "budget", "schedule",
            "today", "tomorrow", "question", "issue", "change", "agenda", "draft", "contract", "invoice", "order",
            "account", "service", "support", "please", "regards", "best", "morning"};
        static constexpr std::array<std::string_view, 40> syllables = {
            "ka", "ren", "to", "mi", "sal", "ver", "do", "nik", "ta", "lor", "pe", "zan", "qui", "bel", "mon", "ra",
            "fe", "dis", "col", "ga", "lin", "tro", "van", "shi", "por", "el", "um", "sto", "ner", "fa", "gil", "ox",
            "ry", "bra", "cen", "du", "vi", "hal", "ment", "ics"};
        for (const auto w : common) words_.emplace_back(w);
        // Fills the ranks after the common words with made-up words of two to four syllables.
        // Duplicates are kept, so a word can stand at several ranks, and its frequency in the mail
        // is then the sum of their weights.
        while (words_.size() < vocabulary) {
            std::string w;
            const int parts = 2 + static_cast<int>(random() % 3);
            for (int i = 0; i < parts; ++i) w += syllables[random() % syllables.size()];
            words_.push_back(std::move(w));
        }
        // Zipf's law with exponent 1: word i is drawn with weight 1 / (i + 1).
        cumulative_.resize(words_.size());
        double sum = 0;
        // Running sums that draw_word() searches: 1, 1.5, 1.833 and so on, up to about 10.66 for
        // 24,000 words. The first word therefore makes up about 9 percent of all draws.
        for (std::size_t i = 0; i < words_.size(); ++i) cumulative_[i] = sum += 1.0 / static_cast<double>(i + 1);
    }

    void make_people(std::mt19937_64& random) {
        static constexpr std::array<std::string_view, 32> first = {
            "Anna", "Ben", "Clara", "David", "Elena", "Felix", "Grace", "Hugo", "Ines", "Jonas", "Karin", "Liam",
            "Marta", "Nils", "Olga", "Paul", "Rosa", "Sami", "Tina", "Umar", "Vera", "Walter", "Yara", "Zoe",
            "Émile", "Søren", "Jürgen", "Chloé", "Maria", "Peter", "Laura", "Tom"};
        static constexpr std::array<std::string_view, 32> last = {
            "Andersen", "Becker", "Costa", "Dubois", "Eriksen", "Fischer", "García", "Hoffmann", "Ivanova", "Jansen",
            "Kowalski", "Lambert", "Müller", "Nowak", "Olsen", "Petrov", "Quinn", "Rossi", "Schmidt", "Tanaka",
            "Ullrich", "Varga", "Weber", "Xu", "Young", "Zimmer", "O'Brien", "Smith", "Brown", "Novak", "Keller",
            "Moreau"};
        static constexpr std::array<std::string_view, 12> domains = {
            "example.com", "example.org", "example.net", "mail.example.com", "corp.example.test", "example.co.uk",
            "example.de", "example.fr", "uni.example.edu", "shop.example.com", "example.io", "partner.example.net"};
        for (int i = 0; i < 3000; ++i) {
            const std::string f(first[random() % first.size()]), l(last[random() % last.size()]);
            std::string local;
            // Keeps the local part plain ASCII by dropping the bytes of accented letters and
            // apostrophes, so "Søren O'Brien" becomes "sren.obrien". The display name keeps its
            // UTF-8 form.
            for (const char c : f + "." + l)
                if (static_cast<unsigned char>(c) < 0x80 && c != '\'') local += static_cast<char>(std::tolower(c));
            // Numbers one address in seven, for variety in the local parts. Addresses are not
            // checked for uniqueness, so two entries may share one.
            if (i % 7 == 0) local += std::to_string(i);
            people_.push_back({f + " " + l, local + "@" + std::string(domains[random() % domains.size()])});
        }
        for (int i = 0; i < 12; ++i) {
            // Takes ranks 200, 237 and so on up to 607, beyond the common words, so the lists get
            // made-up names. Shrinking the vocabulary below 608 words would read past its end.
            const std::string name = words_[200 + static_cast<std::size_t>(i) * 37] + "-" + (i % 2 ? "dev" : "users");
            lists_.push_back({name + ".lists.example.org", name + "@lists.example.org"});
        }
    }

    std::size_t pick_folder(std::mt19937_64& random) const {
        const auto roll = random() % 100;
        // Gives Inbox 45, Archive 25, Lists 20 and Sent 10 percent of the mail, as positions in
        // corpus_folders.
        return roll < 45 ? 0 : roll < 70 ? 1 : roll < 90 ? 2 : 3;
    }

    const std::string& draw_word(std::mt19937_64& random) const {
        // Draws a point on the running sums and takes the first word whose sum reaches it: 1.2
        // lies above 1 and below 1.5, so it gives the word at rank 1. As the last sum is the upper
        // bound of the draw, the search always finds an entry.
        const double u = std::uniform_real_distribution<double>(0.0, cumulative_.back())(random);
        const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin();
        return words_[static_cast<std::size_t>(at)];
    }

    // Correspondents are skewed too: a few write most of the mail.
    const Person& draw_person(std::mt19937_64& random) const {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        // Cubing u pushes the draw towards the front of the table: u = 0.5 gives index 374 of
        // 2,999. The first tenth of the people is hit whenever u is below about 0.46, so they get
        // nearly half of the draws.
        return people_[static_cast<std::size_t>(static_cast<double>(people_.size() - 1) * u * u * u)];
    }

    // The alphabet must not be empty, since its size is the divisor.
    static std::string random_text(std::mt19937_64& random, std::size_t length, std::string_view alphabet) {
        std::string out(length, ' ');
        for (auto& c : out) c = alphabet[random() % alphabet.size()];
        return out;
    }

    // The length counts base64 characters, without the line ends, and must be at least 1 because
    // the last character is looked at after the loop. The characters are drawn directly instead of
    // encoding random bytes.
    static std::string base64_lines(std::mt19937_64& random, std::size_t length) {
        static constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        out.reserve(length + length / 76 + 2);
        std::uint64_t bits = 0;
        int left = 0;
        for (std::size_t at = 0; at < length; ++at) {
            // One 64-bit draw serves ten characters of 6 bits each. The 4 bits left over are
            // thrown away, which saves a generator call per character in attachments of megabytes.
            if (left < 6) {
                bits = random();
                left = 64;
            }
            out += alphabet[bits & 63];
            bits >>= 6;
            left -= 6;
            if (at % 76 == 75) out += '\n';
        }
        // A length that is a multiple of 76 has already ended its last line, so no empty line is
        // added.
        if (out.back() != '\n') out += '\n';
        return out;
    }

    static std::string rfc2822_date(std::int64_t when) {
        // Starts with Thursday because day 0, 1 January 1970, was one. The date must not be
        // negative, or the remainder used as index would be negative too.
        static constexpr std::array<const char*, 7> days = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
        static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // Civil date from days since the epoch (Howard Hinnant's algorithm).
        const std::int64_t day_number = when / 86400, second = when % 86400;
        // Counts years from 1 March, which puts the leap day at the end of a year. For first_date,
        // day 18,779 gives z = 738,247, era 5 and doe 7,762; from these follow yoe 21, doy 92 and
        // mp 3, and so day 1, month 6, year 2021. Day 18,779 leaves 5 when divided by 7, a
        // Tuesday. January and February belong to the counted year before, hence the added 1 in y.
        const std::int64_t z = day_number + 719468, era = z / 146097, doe = z - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        const std::int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
        const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        char text[64];
        std::snprintf(text, sizeof text, "%s, %d %s %lld %02d:%02d:%02d +0000", days[static_cast<std::size_t>(day_number % 7)],
                      static_cast<int>(d), months[static_cast<std::size_t>(m - 1)], static_cast<long long>(y), static_cast<int>(second / 3600),
                      static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
        return text;
    }

    // Sentences of skewed words, wrapped at 72 columns, in paragraphs.
    std::string prose(std::mt19937_64& random, std::size_t length) const {
        std::string out, line;
        std::size_t in_sentence = 0, sentence_length = 6 + random() % 14;
        // The pending line counts towards the length, so the text overshoots the budget by about
        // one word at most. The result always ends in a newline, which the quoting loop in
        // compose() relies on.
        while (out.size() + line.size() < length) {
            std::string w = draw_word(random);
            if (in_sentence == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            if (++in_sentence == sentence_length) {
                w += random() % 8 == 0 ? "?" : ".";
                in_sentence = 0;
                sentence_length = 6 + random() % 14;
            } else if (random() % 12 == 0) {
                w += ",";
            }
            if (line.size() + w.size() + 1 > 72) {
                out += line + "\n";
                line.clear();
                if (in_sentence == 0 && random() % 4 == 0) out += "\n";
            }
            if (!line.empty()) line += ' ';
            line += w;
        }
        return out + line + "\n";
    }

    static std::string quoted_printable(std::string_view text) {
        std::string out;
        std::size_t column = 0;
        for (const char c : text) {
            if (c == '\n') {
                out += '\n';
                column = 0;
                continue;
            }
            // Holds one character or one "=XX" escape with its terminating zero, so "é" becomes
            // the two pieces "=C3" and "=A9". Pieces are appended whole, so a soft line break
            // never splits an escape.
            char piece[4] = {c, 0, 0, 0};
            if (c == '=' || static_cast<unsigned char>(c) >= 0x80) std::snprintf(piece, sizeof piece, "=%02X", static_cast<unsigned char>(c));
            const std::size_t n = std::char_traits<char>::length(piece);
            // Stops at 75 columns to leave room for the "=" of the soft break, which keeps lines
            // within the 76 characters that quoted-printable allows.
            if (column + n > 75) {
                out += "=\n";
                column = 0;
            }
            out += piece;
            column += n;
        }
        return out;
    }

    std::string html_of(std::mt19937_64& random, std::string_view text, bool newsletter) const {
        std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
        if (newsletter) {
            html += "<style type=\"text/css\">";
            // The number of classes must match the random() % 40 that picks a cell's class further
            // down. The rules give a newsletter its heavy style block.
            for (int i = 0; i < 40; ++i)
                html += ".c" + std::to_string(i) + "{font-family:Helvetica,Arial,sans-serif;font-size:" +
                        std::to_string(12 + random() % 6) + "px;color:#" + random_text(random, 6, "0123456789abcdef") +
                        ";padding:" + std::to_string(random() % 20) + "px}\n";
            html += "</style>";
        }
        html += "</head><body>";
        if (newsletter)
            html += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background:#f4f4f4\">"
                    "<tr><td align=\"center\"><img src=\"https://news.example.org/logo.png\" width=\"120\" alt=\"\"></td></tr>";
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find("\n\n", start);
            if (end == std::string_view::npos) end = text.size();
            // The text goes in without HTML escaping. That works because vocabulary and names
            // contain no "&" or "<"; words with either of them would need escaping here.
            std::string paragraph(text.substr(start, end - start));
            std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
            if (newsletter)
                html += "<tr><td class=\"c" + std::to_string(random() % 40) +
                        "\" style=\"padding:12px 24px;line-height:1.5\"><p style=\"margin:0\">" + paragraph +
                        " <a href=\"https://news.example.org/r/" + random_text(random, 24, "abcdefghijklmnop0123456789") +
                        "\" style=\"color:#1a73e8\">Read more</a></p></td></tr>\n";
            else
                html += "<div dir=\"ltr\"><p>" + paragraph + "</p></div>\n";
            start = end + 2;
        }
        if (newsletter) html += "</table>";
        return html + "</body></html>\n";
    }

    std::string received_block(std::mt19937_64& random, std::int64_t date, std::string_view domain) const {
        std::string out;
        const int hops = 3 + static_cast<int>(random() % 4);
        for (int hop = 0; hop < hops; ++hop) {
            const std::string id = random_text(random, 12, "0123456789ABCDEFGHJKLMNPQRSTVWXYZ");
            // Each hop further down is stamped 3 seconds earlier, so the newest Received line
            // stands on top, as relays prepend theirs. The lines that start with a tab are folded
            // continuations of the header.
            out += "Received: from mx" + std::to_string(hop + 1) + "." + std::string(domain) + " (mx" +
                   std::to_string(hop + 1) + "." + std::string(domain) + " [192.0.2." + std::to_string(random() % 250) +
                   "])\n\tby mail" + std::to_string(hop) + ".example.test (Postfix) with ESMTPS id " + id +
                   "\n\tfor <reader@example.test>; " + rfc2822_date(date - hop * 3) + "\n";
        }
        return out;
    }

    std::string signatures(std::mt19937_64& random, std::string_view domain) const {
        static constexpr std::string_view b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out = "Authentication-Results: mx.example.test;\n\tdkim=pass (2048-bit key) header.d=" +
                          std::string(domain) + " header.s=s" + std::to_string(random() % 4) +
                          " header.b=" + random_text(random, 8, b64) + ";\n\tspf=pass (mx.example.test: domain of " +
                          std::string(domain) + " designates 192.0.2.7 as permitted sender) smtp.mailfrom=" +
                          std::string(domain) + ";\n\tdmarc=pass (p=REJECT sp=REJECT dis=NONE) header.from=" +
                          std::string(domain) + "\n";
        const auto dkim = [&](std::string_view name) {
            std::string header = std::string(name) + ": v=1; a=rsa-sha256; c=relaxed/relaxed; d=" +
                                 std::string(domain) + "; s=s" + std::to_string(random() % 4) +
                                 ";\n\th=from:to:subject:date:message-id:mime-version:content-type:list-id;\n\tbh=" +
                                 random_text(random, 43, b64) + "=;\n\tb=";
            // Random text in the shape of a real signature: 342 characters and "==" are the base64
            // length of 256 bytes, matching a 2048-bit RSA key. In the same way the 43 characters
            // and "=" of bh have the length of a SHA-256 hash.
            const std::string signature = random_text(random, 342, b64) + "==";
            for (std::size_t at = 0; at < signature.size(); at += 70) header += signature.substr(at, 70) + "\n\t ";
            // Removes the fold "\n\t " that the loop added after the last piece. Left in, it would
            // end the header with a blank continuation line.
            header.resize(header.size() - 3);
            return header + "\n";
        };
        out += dkim("DKIM-Signature");
        if (random() % 10 < 4) {
            out += "ARC-Seal: i=1; a=rsa-sha256; t=1700000000; cv=none; d=" + std::string(domain) + "; s=arc;\n\tb=" +
                   random_text(random, 340, b64) + "\n";
            out += dkim("ARC-Message-Signature");
            out += "ARC-Authentication-Results: i=1; mx.example.test; dkim=pass header.d=" + std::string(domain) + "\n";
        }
        return out;
    }

    std::string subject(std::mt19937_64& random) const {
        std::string out;
        const int n = 3 + static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) out += (i ? " " : "") + draw_word(random);
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        return out;
    }

    static std::string message_id(int n, std::string_view domain) {
        return "<" + std::to_string(n) + ".bench." + std::to_string(n * 7919 % 100000) + "@" + std::string(domain) + ">";
    }

    // The message's total size in bytes: skewed like real mail, most a few
    // kilobytes; documents mostly hundreds of kilobytes, a few megabytes.
    static std::size_t target_size(std::mt19937_64& random, bool document) {
        if (document) {
            // The logarithm's argument is the median of the distribution. Before clamping, the
            // means are about 863 KB here and 18.7 KB for other mail; at one document in ten that
            // averages about 103 KB. Changing a median, a spread or the share of documents moves
            // the mix away from the sizes given at the top.
            std::lognormal_distribution<double> size(std::log(395'000.0), 1.25);
            return static_cast<std::size_t>(std::clamp(size(random), 40'000.0, 24e6));
        }
        std::lognormal_distribution<double> size(std::log(7'600.0), 1.34);
        return static_cast<std::size_t>(std::clamp(size(random), 1'500.0, 2.5e6));
    }

    std::string document_part(std::mt19937_64& random, std::size_t bytes, std::string_view boundary) const {
        struct Kind {
            std::string_view mime, extension;
        };
        // PDF stands three times so that a uniform pick yields it in three of five attachments.
        static constexpr std::array<Kind, 5> kinds = {
            Kind{"application/pdf", "pdf"}, Kind{"application/pdf", "pdf"}, Kind{"application/pdf", "pdf"},
            Kind{"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
            Kind{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"}};
        const Kind& kind = kinds[random() % kinds.size()];
        std::string name = draw_word(random) + "-" + draw_word(random) + "-" + std::to_string(2021 + random() % 4);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        name += "." + std::string(kind.extension);
        // Opens the part with its boundary line, but leaves the closing boundary to compose(). The
        // byte count is the decoded size; base64 makes it a third larger.
        return "--" + std::string(boundary) + "\nContent-Type: " + std::string(kind.mime) + "; name=\"" + name +
               "\"\nContent-Disposition: attachment; filename=\"" + name +
               "\"\nContent-Transfer-Encoding: base64\n\n" + base64_lines(random, bytes * 4 / 3);
    }

    std::string compose(std::mt19937_64& random, int n, const CorpusMessage& message) const {
        const bool sent = corpus_folders[message.folder] == "Sent";
        const bool listed = corpus_folders[message.folder] == "Lists";
        const Person& other = draw_person(random);
        const MailingList& list = lists_[random() % lists_.size()];
        const std::string domain = other.address.substr(other.address.find('@') + 1);
        const std::size_t size = target_size(random, message.document);

        std::string head;
        // Sent mail has not passed through any delivery, so it gets no trace headers or
        // signatures.
        if (!sent) {
            head += "Return-Path: <bounce-" + std::to_string(n) + "@" + domain + ">\nDelivered-To: reader@example.test\n";
            head += received_block(random, message.date, domain);
            head += signatures(random, listed ? "lists.example.org" : domain);
        }
        const std::string from = sent ? "Robin Reader <reader@example.test>" : "\"" + other.name + "\" <" + other.address + ">";
        const std::string to = sent ? "\"" + other.name + "\" <" + other.address + ">"
                               : listed ? list.address
                                        : "Robin Reader <reader@example.test>";
        head += "From: " + from + "\nTo: " + to + "\n";
        if (random() % 10 < 3) head += "Cc: \"" + draw_person(random).name + "\" <" + draw_person(random).address + ">\n";
        const bool reply = random() % 10 < 3;
        head += "Subject: " + std::string(reply ? "Re: " : "") + subject(random) + "\nDate: " + rfc2822_date(message.date) +
                "\nMessage-ID: " + message_id(n, sent ? "example.test" : domain) + "\n";
        if (reply && n > 0) {
            // Picks a number among the up to 50 messages before n; for n = 3 that is 0, 1 or 2.
            // The test for n > 0 keeps the divisor from being 0.
            const std::string parent = message_id(n - 1 - static_cast<int>(random() % static_cast<std::uint64_t>(std::min(n, 50))), domain);
            head += "In-Reply-To: " + parent + "\nReferences: " + parent + "\n";
        }
        if (listed)
            head += "List-Id: \"" + list.id + "\" <" + list.id + ">\nList-Unsubscribe: <mailto:" + list.id +
                    "-leave@lists.example.org>, <https://lists.example.org/unsubscribe/" + random_text(random, 32, "0123456789abcdef") +
                    ">\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\nList-Archive: <https://lists.example.org/archive/" +
                    list.id + ">\nList-Post: <mailto:" + list.address + ">\nList-Help: <mailto:" + list.id +
                    "-request@lists.example.org?subject=help>\nPrecedence: list\n";
        head += std::string(random() % 2 ? "User-Agent: Mozilla/5.0 Thunderbird/115.4.1\n" : "X-Mailer: Microsoft Outlook 16.0\n");
        head += "MIME-Version: 1.0\n";

        // What the headers leave of the target size, less 600 bytes. The comparison comes first
        // because the subtraction is unsigned and would wrap: size 9,400 with a head of 3,000
        // leaves 5,800, while size 3,500 falls back to 400.
        const std::size_t room = size > head.size() + 600 ? size - head.size() - 600 : 400;
        // The different prefixes keep the two nested multipart levels apart, so the end of the
        // inner one cannot be taken for the end of the outer one.
        const std::string boundary = "b1_" + random_text(random, 24, "0123456789abcdef");
        const std::string inner = "b2_" + random_text(random, 24, "0123456789abcdef");
        const bool newsletter = listed && random() % 2 == 0;
        // Alternative bodies carry the text twice, the HTML form larger.
        const auto body_parts = [&](std::size_t budget) {
            const bool alternative = newsletter || random() % 10 < 5;
            // Splits the budget so that text and HTML together come near it: from 5,800 bytes the
            // plain text gets 1,933, or 1,450 in a newsletter, whose markup is heavier. The quoted
            // part of a reply comes on top of the budget.
            std::string text = prose(random, alternative ? std::max<std::size_t>(budget / (newsletter ? 4 : 3), 200) : budget);
            if (reply) {
                std::string quoted = "\nOn " + rfc2822_date(message.date - 86400) + ", " + other.name + " wrote:\n";
                const std::string earlier = prose(random, 300 + random() % 1200);
                std::size_t start = 0;
                while (start < earlier.size()) {
                    const auto end = earlier.find('\n', start);
                    quoted += "> " + earlier.substr(start, end - start) + "\n";
                    start = end + 1;
                }
                text += quoted;
            }
            text += "\n-- \n" + (sent ? std::string("Robin Reader") : other.name) + "\n";
            if (!alternative) return "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" + text;
            return "Content-Type: multipart/alternative; boundary=\"" + inner + "\"\n\n--" + inner +
                   "\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" + text + "\n--" + inner +
                   "\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n" +
                   quoted_printable(html_of(random, text, newsletter)) + "\n--" + inner + "--\n";
        };
        if (!message.document) return head + body_parts(room);
        // The text gets at most a quarter of the room. The attachment gets the room less three
        // times that share, so at least a quarter is left for it.
        const std::size_t text_budget = std::min<std::size_t>(room / 4, 1500 + random() % 6000);
        return head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\nThis is a multi-part message in MIME format.\n\n--" +
               boundary + "\n" + body_parts(text_budget) + "\n" +
               document_part(random, (room - std::min(room, text_budget * 3)) * 3 / 4, boundary) + "--" + boundary + "--\n";
    }

    std::uint64_t seed_;
    std::vector<std::string> words_;
    // Runs parallel to words_ and rises strictly, as the binary search in draw_word() requires.
    // Any change to words_ after it is filled would break the match.
    std::vector<double> cumulative_;
    std::vector<Person> people_;
    std::vector<MailingList> lists_;
};

}  // namespace tw::bench
