#pragma once
// An HTML fragment parsed as a browser would parse the inside of a <div>,
// after its nesting has been bounded. Owns the parser's output.
#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw::content {

class GumboTree {
public:
    explicit GumboTree(std::string_view html);
    ~GumboTree();
    GumboTree(const GumboTree&) = delete;
    GumboTree& operator=(const GumboTree&) = delete;

    // The element whose children are the fragment's top-level nodes.
    const GumboNode* root() const;

    // The parser makes many small allocations that all die with the tree:
    // they come from blocks released together at the end.
    class Arena {
    public:
        void* allocate(std::size_t size);

    private:
        std::vector<std::unique_ptr<std::byte[]>> blocks_;
        std::vector<std::unique_ptr<std::byte[]>> large_;
        std::size_t used_ = 0;
    };

private:
    Arena arena_;
    GumboOptions options_;
    std::string input_;
    GumboOutput* output_;
};

// The tag name of an element as written in lower case (also for tags the
// parser does not know).
std::string element_name(const GumboElement& element);

}  // namespace tw::content
