// Builds units, procedures, blocks, variables, types and file entries into
// an image through the toolbox's creators, from calls or from a compact
// table. Each file entry gets a LineTableDouble: line operations over rows
// {address, end, line, statement, column} answering exact or nearest,
// 4163 for an address no row covers and 4158 for a line no row holds.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbg/image/symbols.h"

namespace zeltest {

struct LineRow {
    uint32_t address, end, line;
    uint16_t statement = 1, column = 0;
};

struct LineTableDouble {
    std::vector<LineRow> rows;
    int calls = 0;  // every operation counts
    static const LineTableOps ops;
    static LineTableDouble *of(FileEntry *entry) { return static_cast<LineTableDouble *>(entry->line_data); }
};

class SymbolBuilder {
  public:
    ImageRecord *image = nullptr;

    SymbolBuilder() = default;
    explicit SymbolBuilder(ImageRecord *into) : image(into) {}
    SymbolBuilder(const SymbolBuilder &) = delete;
    SymbolBuilder &operator=(const SymbolBuilder &) = delete;

    // A counted name (length byte before the text) that lives as long as the builder.
    const char *name(const std::string &text);

    // A unit scope in "$root" with its file entry and line rows.
    ScopeSymbol *unit(const std::string &file, uint32_t low, uint32_t high, std::vector<LineRow> rows = {});
    // Another file entry of a unit (an included file).
    FileEntry *file(ScopeSymbol *unit, const std::string &file, std::vector<LineRow> rows);
    // A procedure in a unit's or procedure's block; its entry is low.
    ScopeSymbol *procedure(BlockRecord *in, const std::string &name, uint32_t low, uint32_t high,
                           std::vector<uint32_t> returns = {}, int32_t parameters = 0);
    ScopeSymbol *procedure(ScopeSymbol *in, const std::string &n, uint32_t low, uint32_t high,
                           std::vector<uint32_t> returns = {}, int32_t parameters = 0) {
        return procedure(&in->block, n, low, high, std::move(returns), parameters);
    }
    // A nested block appended to the procedure's chain.
    BlockRecord *block(ScopeSymbol *procedure, BlockRecord *enclosing, uint32_t low, uint32_t high);
    VariableSymbol *variable(BlockRecord *in, const std::string &name, TypeWord type, int32_t variable_class,
                             uintptr_t location, uint32_t declaration_line = 0);
    SymbolRecord *type_name(BlockRecord *in, const std::string &name, TypeWord type);
    EnumConstantSymbol *constant(BlockRecord *in, const std::string &name, int32_t value);
    ScopeSymbol *tag(BlockRecord *in, const std::string &name, TypeWord type);

    // One row of the compact table: kind 'u' unit (name is the file), 'p'
    // procedure, 'b' block, 'v' variable (extra: class), 'e' constant
    // (extra: value), 't' type name, 's' tag, 'f' another file of the unit.
    // parent is the index of an earlier row (-1: none); lines go to 'u' and 'f'.
    struct Row {
        char kind;
        int parent;
        const char *name;
        uint32_t low = 0, high = 0;
        int32_t extra = 0;
        std::vector<LineRow> lines = {};
        std::vector<uint32_t> returns = {};
    };
    // Builds the rows in order; answers the symbol (or block) of each row.
    std::vector<void *> build(const std::vector<Row> &rows);

    // Rebuilds on every load of the agent (the reader a reload would run).
    void on_each_load(ProcessorState *state, std::function<void(SymbolBuilder &, ImageRecord *)> fill);

  private:
    std::deque<std::string> names_;
    std::deque<LineTableDouble> tables_;
    std::function<void(SymbolBuilder &, ImageRecord *)> fill_;
    static void loaded(ProcessorState *, void *argument, ImageRecord *image);
};

}  // namespace zeltest
