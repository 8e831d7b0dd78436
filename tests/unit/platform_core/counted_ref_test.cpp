// SPDX-License-Identifier: MIT
#include "common/counted_ref.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace platform::detail {
namespace {

// A counted object as GObject and COM keep them: made with one reference, which its maker owns.
struct object {
  virtual ~object() = default;
  int references = 1;
};
struct derived final : object {};

struct counting_traits {
  static inline int retains = 0;
  static inline int releases = 0;
  static void retain(object* p) noexcept {
    ++retains;
    ++p->references;
  }
  static void release(object* p) noexcept {
    ++releases;
    --p->references;
  }
  // Another interface of the same object, as COM's QueryInterface gives it: a new reference.
  template <class U>
  static U* query(object* p) noexcept {
    U* other = dynamic_cast<U*>(p);
    if (other) retain(other);
    return other;
  }
};
using ref = counted_ref<object, counting_traits>;

void reset_counts() {
  counting_traits::retains = 0;
  counting_traits::releases = 0;
}
// The references taken and given back since reset_counts().
std::pair<int, int> counts() { return {counting_traits::retains, counting_traits::releases}; }

// A raw pointer never becomes an owner by accident (`ref r = p;`, a by-value argument).
static_assert(!std::is_convertible_v<object*, ref>);
static_assert(std::is_constructible_v<ref, object*>);

TEST(counted_ref, made_from_a_pointer_adopts_and_retain_adds_a_reference_of_its_own) {
  reset_counts();
  object made;  // "transfer full": the reference is the caller's to hand over
  object lent;  // "transfer none": someone else keeps its reference
  {
    const ref adopted(&made);
    const ref kept = ref::retain(&lent);
    EXPECT_EQ(made.references, 1) << "adopting added a reference";
    EXPECT_EQ(lent.references, 2) << "retain did not add a reference";
    EXPECT_EQ(adopted.get(), &made);
    EXPECT_EQ(kept->references, 2);
  }
  EXPECT_EQ(made.references, 0) << "the adopted reference was not given back";
  EXPECT_EQ(lent.references, 1) << "the lender's reference was taken";
  EXPECT_EQ(counts(), std::pair(1, 2)) << "references taken, given back";
}

TEST(counted_ref, empty_owners_count_nothing) {
  reset_counts();
  {
    ref none;
    const ref null = nullptr;
    const ref retained_null = ref::retain(nullptr);
    const ref copied = retained_null;  // NOLINT(performance-unnecessary-copy-initialization)
    none.reset();
    EXPECT_FALSE(none);
    EXPECT_FALSE(null);
    EXPECT_FALSE(copied);
    EXPECT_EQ(none.release(), nullptr);
    EXPECT_EQ(*none.put(), nullptr);
  }
  EXPECT_EQ(counts(), std::pair(0, 0)) << "references taken, given back";
}

TEST(counted_ref, copies_retain_and_moves_hand_the_one_reference_over) {
  reset_counts();
  object a;
  object b;
  {
    ref first(&a);
    ref copy = first;  // NOLINT(performance-unnecessary-copy-initialization): the count is tested
    EXPECT_EQ(a.references, 2);
    ref other(&b);
    other = copy;  // b's reference goes, a gains one
    EXPECT_EQ(b.references, 0);
    EXPECT_EQ(a.references, 3);
    ref moved = std::move(first);
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is tested
    EXPECT_EQ(a.references, 3) << "a move counted";
    copy = std::move(moved);  // copy's own reference goes; moved's moves over
    EXPECT_EQ(a.references, 2);
    const ref& same = copy;
    copy = same;  // assigning an owner to itself keeps its one reference
    EXPECT_EQ(a.references, 2);
  }
  EXPECT_EQ(a.references, 0);
  EXPECT_EQ(counting_traits::retains, counting_traits::releases - 2)
      << "every reference taken was given back, and the two adopted ones too";
}

TEST(counted_ref, reset_release_and_out_parameters_count_each_reference_once) {
  reset_counts();
  object a;
  object b;
  object c;
  {
    ref owner(&a);
    owner.reset(&b);  // adopts b, gives a back
    EXPECT_EQ(a.references, 0);
    EXPECT_EQ(b.references, 1);
    object* handed = owner.release();  // handed to a caller: not given back here
    EXPECT_EQ(handed, &b);
    EXPECT_FALSE(owner);
    owner.reset(handed);
    *owner.put() = &c;  // an out parameter: b goes first, then the call's reference is owned
    EXPECT_EQ(b.references, 0);
    EXPECT_EQ(owner.get(), &c);
  }
  EXPECT_EQ(c.references, 0);
  EXPECT_EQ(counts(), std::pair(0, 3)) << "references taken, given back";
}

TEST(counted_ref, converts_to_a_base_and_asks_for_other_interfaces_with_references_of_their_own) {
  reset_counts();
  derived d;
  object plain;
  {
    counted_ref<derived, counting_traits> owner(&d);
    const ref as_base = owner;  // a copy: one more reference
    EXPECT_EQ(d.references, 2);
    const ref moved_base = std::move(owner);
    EXPECT_EQ(d.references, 2);
    const auto again = as_base.as<derived>();
    EXPECT_EQ(again.get(), &d);
    EXPECT_EQ(d.references, 3);
    const ref plain_owner = ref::retain(&plain);
    EXPECT_FALSE(plain_owner.as<derived>()) << "an object without the interface gave one";
    EXPECT_FALSE(ref().as<derived>());
    EXPECT_EQ(plain.references, 2);
  }
  EXPECT_EQ(d.references, 0);
  EXPECT_EQ(plain.references, 1);
}

}  // namespace
}  // namespace platform::detail
