#include "content/html/plain_text.h"

#include <set>
#include <vector>

#include "content/html/gumbo_tree.h"

namespace tw::content {
namespace {

const std::set<GumboTag> kSkipped{GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_HEAD, GUMBO_TAG_TITLE,
                                  GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT};

const std::set<GumboTag> kBlocks{
    GUMBO_TAG_P,       GUMBO_TAG_DIV,   GUMBO_TAG_TR,      GUMBO_TAG_LI,     GUMBO_TAG_H1,     GUMBO_TAG_H2,
    GUMBO_TAG_H3,      GUMBO_TAG_H4,    GUMBO_TAG_H5,      GUMBO_TAG_H6,     GUMBO_TAG_TABLE,  GUMBO_TAG_UL,
    GUMBO_TAG_OL,      GUMBO_TAG_DL,    GUMBO_TAG_DT,      GUMBO_TAG_DD,     GUMBO_TAG_PRE,    GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_HR,      GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE, GUMBO_TAG_HEADER, GUMBO_TAG_FOOTER, GUMBO_TAG_ADDRESS,
    GUMBO_TAG_FIGURE,  GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER, GUMBO_TAG_MAIN,  GUMBO_TAG_NAV,    GUMBO_TAG_ASIDE};

class TextWriter {
public:
    void text(std::string_view t) {
        for (char c : t) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (pre_ > 0 && space) {
                out_.push_back(c == '\r' ? '\n' : c);
                pending_space_ = false;
            } else if (space) {
                pending_space_ = !out_.empty() && out_.back() != '\n';
            } else {
                if (pending_space_) out_.push_back(' ');
                pending_space_ = false;
                out_.push_back(c);
            }
        }
    }
    void line_break() {
        out_.push_back('\n');
        pending_space_ = false;
    }
    void block_edge() {
        if (!out_.empty() && out_.back() != '\n') line_break();
        pending_space_ = false;
    }
    void enter_pre() { ++pre_; }
    void leave_pre() { --pre_; }
    std::string take() {
        while (!out_.empty() && out_.back() == '\n') out_.pop_back();
        return std::move(out_);
    }

private:
    std::string out_;
    bool pending_space_ = false;
    int pre_ = 0;
};

struct Frame {
    const GumboNode* node;
    unsigned int next_child;
};

}  // namespace

std::string html_to_plain_text(std::string_view html) {
    const GumboTree tree(html);
    TextWriter writer;
    std::vector<Frame> stack{{tree.root(), 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboElement& element = frame.node->v.element;
        if (frame.next_child >= element.children.length) {
            if (kBlocks.contains(element.tag)) writer.block_edge();
            if (element.tag == GUMBO_TAG_PRE) writer.leave_pre();
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(element.children.data[frame.next_child++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            writer.text(child->v.text.text);
        } else if (child->type == GUMBO_NODE_ELEMENT) {
            const GumboTag tag = child->v.element.tag;
            if (kSkipped.contains(tag) || child->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) continue;
            if (tag == GUMBO_TAG_BR) {
                writer.line_break();
                continue;
            }
            if (kBlocks.contains(tag)) writer.block_edge();
            if (tag == GUMBO_TAG_PRE) writer.enter_pre();
            stack.push_back(Frame{child, 0});
        }
    }
    return writer.take();
}

}  // namespace tw::content
