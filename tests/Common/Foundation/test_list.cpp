// JyrListInner: linking, moving nodes between lists, removal while iterating, allocator hooks
// and the misuse checks.
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "JyrList.h"

namespace {

typedef JyrListInner<int> IntList;
typedef IntList::node IntNode;

std::vector<int> Values(IntList& l) {
    std::vector<int> v;
    for (IntList::iterator it = l.begin(); it != l.end(); ++it) v.push_back(*it);
    return v;
}

// Allocator hooks that count what passes through them.
struct Counting {
    int allocs = 0;
    int frees = 0;
    bool failAlloc = false;
    static IntNode* Alloc(void* user) {
        Counting* c = static_cast<Counting*>(user);
        if (c->failAlloc) return nullptr;
        ++c->allocs;
        return IntList::calloc_node(nullptr);
    }
    static void Free(IntNode* node, void* user) {
        ++static_cast<Counting*>(user)->frees;
        IntList::free_node(node, nullptr);
    }
};

TEST(JyrListTest, PushPopAndOrder) {
    IntList l;
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.size(), 0);
    EXPECT_EQ(l.pop_front_node(), nullptr);
    EXPECT_EQ(l.size(), 0);
    l.pop_front();  // nothing to do

    l.push_back(2);
    l.push_back(3);
    IntNode* first = l.push_front(1);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(l.size(), 3);
    EXPECT_EQ(l.front(), 1);

    l.pop_front();
    EXPECT_EQ(Values(l), (std::vector<int>{2, 3}));

    // Linking between two adjacent nodes.
    IntNode* n = IntList::calloc_node(nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->not_link());
    EXPECT_EQ(n->value, 0);
    n->value = 9;
    IntNode* two = l.begin().node();
    l.insert(two, two->next, n);
    EXPECT_EQ(Values(l), (std::vector<int>{2, 9, 3}));
    EXPECT_EQ(l.size(), 3);

    const IntList& cl = l;
    int sum = 0;
    for (IntList::const_iterator it = cl.begin(); it != cl.end(); ++it) sum += *it;
    EXPECT_EQ(sum, 14);
}

TEST(JyrListTest, NodesMoveBetweenListsKeepingAddressAndValue) {
    IntList a, b;
    IntNode* n = a.push_back(7);
    a.push_back(8);
    IntNode* taken = a.pop_front_node();
    ASSERT_EQ(taken, n);
    EXPECT_TRUE(taken->not_link());
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(b.push_back(taken), n);
    EXPECT_EQ(b.front(), 7);
    EXPECT_EQ(b.size(), 1);

    // remove(node) unlinks without freeing; a second remove and null are ignored.
    b.remove(n);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.size(), 0);
    b.remove(n);
    b.remove(static_cast<IntNode*>(nullptr));
    EXPECT_EQ(b.size(), 0);
    a.push_front(n);
    EXPECT_EQ(Values(a), (std::vector<int>{7, 8}));
}

TEST(JyrListTest, RemoveWhileIteratingVisitsEveryElementOnce) {
    IntList l;
    std::vector<IntNode*> removed;
    for (int i = 0; i < 6; ++i) l.push_back(i);
    std::vector<int> seen;
    for (IntList::iterator it = l.begin(); it != l.end();) {
        seen.push_back(*it);
        if (*it % 2 == 0) {
            IntNode* node = it.node();
            IntList::iterator next = l.remove(it);
            EXPECT_EQ(next, it);
            removed.push_back(node);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Values(l), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(l.size(), 3);
    for (IntNode* n : removed) {
        EXPECT_TRUE(n->not_link());
        IntList::free_node(n, nullptr);
    }

    // At the end, remove leaves the iterator at the end.
    IntList::iterator end = l.end();
    EXPECT_EQ(l.remove(end), l.end());
    EXPECT_EQ(l.size(), 3);
}

TEST(JyrListTest, AllocatorHooksSeeEveryNode) {
    Counting oldHooks, newHooks;
    {
        IntList l;
        l.reset(&Counting::Alloc, &Counting::Free, &oldHooks);
        for (int i = 0; i < 4; ++i) l.push_back(i);
        EXPECT_EQ(oldHooks.allocs, 4);
        // reset frees every node through the old free function first.
        l.reset(&Counting::Alloc, &Counting::Free, &newHooks);
        EXPECT_EQ(oldHooks.frees, 4);
        EXPECT_TRUE(l.empty());
        l.push_back(1);
        l.push_front(0);
        l.pop_front();
        EXPECT_EQ(newHooks.frees, 1);
        l.push_back(2);
        EXPECT_EQ(newHooks.allocs, 3);
    }
    // The destructor clears through the installed free function.
    EXPECT_EQ(newHooks.frees, 3);
    EXPECT_EQ(oldHooks.frees, 4);
}

TEST(JyrListTest, ExportedVoidPointerList) {
    JyrListInner<void*> l;
    int x = 0;
    l.push_back(&x);
    l.push_back(static_cast<void*>(nullptr));
    EXPECT_EQ(l.size(), 2);
    EXPECT_EQ(l.front(), &x);
    l.clear();
    EXPECT_TRUE(l.empty());
}

// The list's reports go to stdout; the death-test child sends stdout to stderr to be matched.
TEST(JyrListDeathTest, MisuseAbortsWithReportOnStdout) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string where = ", [^ ]*JyrList\\.h, [0-9]+\n";
    EXPECT_DEATH(
        {
            dup2(2, 1);
            IntList l;
            l.front();
        },
        "_Abort: !m_listHeader\\.not_link\\(\\)" + where);
    EXPECT_DEATH(
        {
            dup2(2, 1);
            IntList::iterator it;
            ++it;
        },
        "_Abort: _pCurPointer" + where);
    EXPECT_DEATH(
        {
            dup2(2, 1);
            IntList::iterator it;
            (void)*it;
        },
        "_Abort: _pCurPointer" + where);
    EXPECT_DEATH(
        {
            dup2(2, 1);
            Counting hooks;
            hooks.failAlloc = true;
            IntList l;
            l.reset(&Counting::Alloc, &Counting::Free, &hooks);
            l.push_back(1);
        },
        "_Abort: pNode" + where);
}

}  // namespace
