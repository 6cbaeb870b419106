// The help stand-in's own help: the parts of a README about one program.
#include <gtest/gtest.h>

#include "platform/help.h"

namespace {

// "Using the programs" is picked apart by paragraph and list item, while "RUK" comes whole by its
// heading, including the blank line inside its code fence. MYRUK must not count as RUK, but
// "TAV2's" does count as TAV2.
const char *const kReadme = R"(# Toolkit

Intro that names nothing.

## Using the programs

TAV2 runs as `TAV2 [file]`.
More about TAV2's profile.

A paragraph about zelasm alone.

- **TAV2** is the project manager;
- **RUK** is the debugger.

## RUK

Its windows.

```
RUK -zelul image

still RUK's example
```

## Other

A TAV2x is not TAV2's name as a word, nor is MYRUK.

## Layout

| folder | what |
|---|---|
| `projman/` | TAV2 |
| `ruk/` | RUK |
)";

TEST(Help, TheProgramsPartsOfTheReadme) {
    struct Case {
        std::string program, text;
    };
    // Chosen parts are joined by one blank line with no line break at the end, and a table row
    // brings the table's head along. An empty program name must give nothing, not everything.
    const std::vector<Case> cases = {
        {"TAV2",
         "## Using the programs\n\nTAV2 runs as `TAV2 [file]`.\nMore about TAV2's profile.\n\n- **TAV2** is the project "
         "manager;\n\n## Other\n\nA TAV2x is not TAV2's name as a word, nor is MYRUK.\n\n## Layout\n\n| folder | "
         "what |\n|---|---|\n| `projman/` | TAV2 |"},
        {"RUK",
         "## Using the programs\n\n- **RUK** is the debugger.\n\n## RUK\n\nIts windows.\n\n```\nRUK -zelul "
         "image\n\nstill RUK's example\n```\n\n## Layout\n\n| folder | what |\n|---|---|\n| `ruk/` | RUK |"},
        {"zelsd", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(zel::help_program_text(c.program, kReadme), c.text) << c.program;
}

TEST(Help, AHelpFileNamesItsProgram) {
    EXPECT_NE(zel::help_text_for("TAV2.HLP").find("TAV2 runs as"), std::string::npos);
    // The folder plays no part in finding the program.
    EXPECT_EQ(zel::help_text_for("/opt/zel/bin/TAV2.HLP"), zel::help_text_for("TAV2.HLP"));
    EXPECT_EQ(zel::help_text_for("nosuchprogram.hlp"), "");
}

}  // namespace
