#pragma once
// Realistic mail for the benchmarks: text messages and messages with a
// Base64 attachment, CRLF line ends, drawn from a fixed seed.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace tw::bench {

// Sizes drawn from a log-normal distribution with median 9 KB and mean
// about 107 KB, capped at 25 MB.
inline std::string corpus_message(std::mt19937_64& random, int n) {
    static const char* words[] = {"meeting", "invoice", "project", "tomorrow", "report", "budget", "review",
                                  "schedule", "travel", "contract", "draft", "customer", "release", "question"};
    std::lognormal_distribution<double> size_of(std::log(9000.0), 2.225);
    const auto size = static_cast<std::size_t>(std::clamp(size_of(random), 600.0, 25e6));
    std::string text = "From: Sender " + std::to_string(n % 97) + " <s" + std::to_string(n % 97) +
                       "@example.test>\r\nTo: reader@example.test\r\nSubject: " + words[n % 14] + " " +
                       std::to_string(n) + "\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\nMessage-ID: <bench-" +
                       std::to_string(n) + "@example.test>\r\nMIME-Version: 1.0\r\n";
    const std::size_t text_size = std::min<std::size_t>(size, 8000);
    std::string body;
    while (body.size() < text_size) {
        body += words[random() % 14];
        body += body.size() % 70 < 8 ? "\r\n" : " ";
    }
    if (size <= text_size) return text + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
    text += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + body +
            "\r\n--b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n";
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line(76, 'A');
    for (std::size_t written = text_size; written < size; written += 78) {
        for (auto& c : line) c = alphabet[random() % 64];
        text += line + "\r\n";
    }
    return text + "--b--\r\n";
}

}  // namespace tw::bench
