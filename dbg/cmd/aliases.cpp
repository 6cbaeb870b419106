// The alias list and the alias command; expansion is part of line
// execution.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dbg/cmd/cmd_internal.h"

namespace cmd {
namespace {

// Keeps aliases in a singly linked list on the interpreter context, newest first. One command
// handler lists, defines, replaces or deletes them, depending on how much text follows the
// command. Each node owns a separately allocated expansion, while its name lies in the node's own
// block, so two frees release everything.
void free_node(AliasNode *a) {
    Cmd_Free(a->expansion);
    Cmd_Free(a);
}

void free_aliases(InterpreterContext *context, void *) {
    while (AliasNode *a = context->aliases) {
        context->aliases = a->next;
        free_node(a);
    }
}

// The length of the alias name at text, 0 when there is none.
size_t name_length(const char *text) {
    // Signed on purpose of the last test: codes 1 to 25 are one-character names, and so are bytes
    // from 0x80 up, which are negative here.
    auto c = static_cast<signed char>(text[0]);
    if (std::isalpha((unsigned char)c) || c == '_') {
        size_t n = 1;
        while (std::isalnum((unsigned char)text[n]) || text[n] == '_') ++n;
        return n;
    }
    return c != 0 && c < 26 ? 1 : 0;
}

}  // namespace

void register_alias_finaliser() { Cmd_AddFinaliser(ctx, free_aliases, nullptr); }

int alias(char *a) {
    a = skip_blanks(a);
    if (!*a) {
        for (AliasNode *n = ctx->aliases; n; n = n->next) Cmd_PrintFormatted("  alias %s %s\n", n->name, n->expansion);
        return 0;
    }
    size_t n = name_length(a);
    if (n == 0 || (a[n] && !blank(a[n]))) return Cmd_CommandSyntax;
    char *expansion = skip_blanks(a + n);
    a[n] = 0;
    // Holds the address of the pointer to the match, so the head and later nodes are unlinked
    // alike. At the end of the list it points to the final null.
    AliasNode **link = &ctx->aliases;
    while (*link && !(std::strlen((*link)->name) == n && Cmd_PrefixMatch(a, n, (*link)->name))) link = &(*link)->next;
    if (!*expansion) {
        if (!*link) return Cmd_NoSuchAlias;
        AliasNode *gone = *link;
        *link = gone->next;
        free_node(gone);
        return 0;
    }
    if (*expansion == '"') {
        ++expansion;
        size_t len = std::strlen(expansion);
        if (len && expansion[len - 1] == '"') expansion[len - 1] = 0;
    }
    char *copy = Cmd_CopyString(expansion);
    if (*link) {
        Cmd_Free((*link)->expansion);
        (*link)->expansion = copy;
        (*link)->length = uint32_t(std::strlen(copy));
        return 0;
    }
    // n + 1 leaves room for the name and the terminator written at a[n] above.
    auto *node = static_cast<AliasNode *>(std::malloc(sizeof(AliasNode) + n + 1));
    if (!node) {
        Cmd_Free(copy);
        Cmd_Throw(4101);
    }
    node->name = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->name, a, n + 1);
    node->expansion = copy;
    node->length = uint32_t(std::strlen(copy));
    node->next = ctx->aliases;
    ctx->aliases = node;
    return 0;
}

}  // namespace cmd
