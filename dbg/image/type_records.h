// The records behind a TypeWord of a kind other than 0, as the debug-data
// readers make them (in image memory).
#pragma once
#include <cstdint>

#include "dbg/target/dbg_types.h"

enum TypeKind : uint8_t {
    TypeKind_Base = 0,
    TypeKind_Array = 1,
    TypeKind_Structure = 2,
    TypeKind_Class = 3,
    TypeKind_Union = 4,
    TypeKind_Enumeration = 5,
    TypeKind_Function = 6,
    TypeKind_Subrange = 7,
    TypeKind_Set = 8,
    TypeKind_Named = 9,
    TypeKind_BitField = 10,
};

enum BaseTypeCode : uint32_t {
    BaseType_Void = 0,
    BaseType_Bool = 1,
    BaseType_SignedChar = 2,
    BaseType_Short = 3,
    BaseType_Int = 4,
    BaseType_LongLong = 5,
    BaseType_Char = 6,
    BaseType_UnsignedShort = 7,
    BaseType_UnsignedInt = 8,
    BaseType_UnsignedLongLong = 9,
    BaseType_Float = 10,
    BaseType_Double = 11,
    BaseType_LongDouble = 12,
    BaseType_Complex = 13,
    BaseType_DoubleComplex = 14,
    BaseType_String = 15,
    BaseType_Function = 16,
};

// Bound flags of an array: both bounds constant, or the lower one only.
enum : uint8_t { ArrayBounds_Both = 10, ArrayBounds_Lower = 6 };

struct ArrayTypeRecord {
    uint8_t bound_flags;
    TypeWord element;
    int32_t lower, upper;
};

// offset -1 when unknown.
struct MemberDescriptor {
    int32_t offset;
    TypeWord type;
    const char *name;
};

// Structures, classes and unions.
struct StructTypeRecord {
    uint32_t member_count;
    uint32_t byte_size;
    const char *name;
    MemberDescriptor *members;  // in declaration order
};

struct SymbolRecord;
struct EnumTypeRecord {
    uint32_t base;  // BaseTypeCode
    const char *name;
    uint32_t count;
    SymbolRecord **constants;
};

struct FunctionParameter {
    TypeWord type;
    const char *name;
};

struct FunctionTypeRecord {
    TypeWord result;
    uint32_t parameter_count;
    FunctionParameter *parameters;
};

// A WIK subrange: {size-table entry, base type, lower, upper}.
struct SubrangeTypeRecord {
    uint32_t size_entry;
    uint32_t base;
    int32_t lower, upper;
};

// shift: DWARF's 32 - width - bit offset; WIK's bit position.
struct BitFieldRecord {
    TypeWord declared;
    uint32_t container;  // BaseTypeCode
    uint8_t width;
    uint8_t shift;
};

inline TypeWord Dbg_BaseTypeWord(uint32_t code, uint8_t indirection = 0) {
    return TypeWord{TypeKind_Base, indirection, code};
}
inline TypeWord Dbg_RecordTypeWord(uint8_t kind, const void *record) {
    return TypeWord{kind, 0, reinterpret_cast<uintptr_t>(record)};
}
