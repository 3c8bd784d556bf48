#include "content/html/gumbo_tree.h"

#include <cstddef>

#include "base/ascii_text.h"
#include "content/html/nesting_cap.h"

namespace tw::content {
namespace {

constexpr std::size_t kArenaBlock = 256 * 1024;
constexpr std::size_t kAlignment = alignof(std::max_align_t);

void* arena_allocate(void* arena, std::size_t size);
void arena_release(void*, void*) {}

}  // namespace

void* GumboTree::Arena::allocate(std::size_t size) {
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (size > kArenaBlock / 4) {
        large_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        return large_.back().get();
    }
    if (blocks_.empty() || used_ + size > kArenaBlock) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kArenaBlock));
        used_ = 0;
    }
    void* p = blocks_.back().get() + used_;
    used_ += size;
    return p;
}

namespace {

void* arena_allocate(void* arena, std::size_t size) { return static_cast<GumboTree::Arena*>(arena)->allocate(size); }

}  // namespace

GumboTree::GumboTree(std::string_view html) : options_(kGumboDefaultOptions), input_(cap_nesting_depth(html)) {
    options_.allocator = arena_allocate;
    options_.deallocator = arena_release;
    options_.userdata = &arena_;
    // Recording parse errors costs memory in proportion to bad input and
    // nothing here reads them.
    options_.max_errors = 0;
    options_.fragment_context = GUMBO_TAG_DIV;
    options_.fragment_namespace = GUMBO_NAMESPACE_HTML;
    output_ = gumbo_parse_with_options(&options_, input_.data(), input_.size());
}

GumboTree::~GumboTree() { gumbo_destroy_output(&options_, output_); }

const GumboNode* GumboTree::root() const { return output_->root; }

std::string element_name(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (piece.data == nullptr || piece.length == 0) return {};
    gumbo_tag_from_original_text(&piece);
    return ascii_lowercase(std::string_view(piece.data, piece.length));
}

}  // namespace tw::content
