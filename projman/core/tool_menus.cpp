/*
 * Builds the generated tool menus, maps their command ids back to tool names and runs a tool's
 * configuration through the function table its library supplies. The Configure menu works on the
 * installation, level 0; the project menu works on the tree's selection, where level 1 is the
 * project, 2 a variant, 3 a partition and 4 a file. Building a menu records its id range and
 * names, which OnUpdate and OnCommand then use to recognise and resolve a command. Both menus end
 * in ConfigureTool, which merges settings from the outermost scope inwards and stores the result
 * at the chosen level.
 */
#include "projman/core/tool_menus.h"

#include <algorithm>
#include <cctype>

#include "gui/core/helpers.h"
#include "project/kiv_project.h"
#include "project/kiv_runner.h"
#include "projman/core/app.h"
#include "projman/core/project_doc.h"
#include "projman/core/tool_dialogs.h"

namespace zel::tav {

using namespace gui;

namespace {

const char *const kAppName = "ZEL Project Manager";

// An entry may exist without a value, and a std::string must not be built from null, so both cases
// give "".
std::string value_of(const kiv_entry *e) { return e && kiv_value(e) ? kiv_value(e) : ""; }

// A project variable's value ("" when there is none).
std::string project_value(kiv_project *p, const std::string &name) {
    return value_of(kiv_find(p, name.c_str(), KIV_VARIABLE));
}

// The program after the tool's directory: the variable named like the
// tool, else the name itself, as a step's command line expands it.
std::string program_of(const kiv_entry *var, const std::string &tool) {
    return var && kiv_value(var) ? kiv_value(var) : tool;
}

std::string upper(std::string s) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold for non-ASCII bytes.
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string ToolEntryText(const std::string &name, const std::string &dir) {
    // A tool "CC" with the value "tools/cc" shows as "<CC> = tools/cc"; one whose value is its own
    // name shows the name alone.
    return dir == name ? name : "<" + name + "> = " + dir;
}

std::string GetToolMenuTitle(const CKIVProjectDoc &doc, kiv_entry **entry, int *level) {
    *level = doc.GetSelectionLevel(entry);
    return "T&ool Configuration for " + doc.GetSelectionScopeName();
}

void CToolMenus::Changed() {
    if (app_.main_frame.host) app_.main_frame.host->ToolMenusChanged();
}

// Numbers the tools consecutively from first_generated_id and gives the closing entry the next id.
// With a first id of 1000 and two tools, the tools get 1000 and 1001, the closing entry 1002, and
// configure_last is 1002.
void CToolMenus::BuildToolConfigureMenu(bool active) {
    tool_menu_items.clear();
    configure_menu = {0, "Configure", false, {}};
    int id = first_generated_id;
    CKIVProjectDoc *doc = GetActiveProjectDoc(app_);
    // While a build runs the engine is not asked (its tool list is shared).
    if (active && doc && doc->project && !app_.build_in_progress && !doc->Building()) {
        kiv_iter it;
        for (kiv_entry *t = kiv_first_var(kiv_tool_paths(doc->project, nullptr), &it); t; t = kiv_next(&it)) {
            std::string name = kiv_name(t);
            configure_menu.popup.push_back({id, ToolEntryText(name, value_of(t)), false, {}});
            // The id advances only here, after the menu entry has used it, so both lists carry the
            // same number.
            tool_menu_items.push_back({name, id++});
        }
    }
    // ConfigureFromConfigureMenu recognises these two names and asks for a library file instead,
    // so the texts must stay the same in both places.
    std::string last = tool_menu_items.empty() ? "Tool" : "Other Tool";
    configure_menu.popup.push_back({id, last, false, {}});
    tool_menu_items.push_back({last, id});
    configure_first = first_generated_id;
    configure_last = id;
    Changed();
}

// Gives each tool a Set and Unset pair and records both ids under the tool's name in the
// document's own table. A base of 2001 is first raised to 2002, so the first tool gets 2002 and
// 2003, the second 2004 and 2005.
void CToolMenus::BuildProjectToolMenu(CKIVProjectDoc *doc, bool active) {
    if (doc) DocMenu(*doc).entries.clear();
    // Pairs start on an even id: Set even, Unset odd.
    project_tool_menu_base += project_tool_menu_base & 1;
    int id = project_tool_menu_base;
    kiv_entry *entry = nullptr;
    int level = 1;
    std::string title = doc ? GetToolMenuTitle(*doc, &entry, &level) : "T&ool Configuration";
    project_tool_menu = {0, title, false, {}};
    if (active && doc && doc->project) {
        std::vector<kiv_var_scope *> chain = ScopeChain(doc, level);
        // Levels count from 1 and chain slots from 0. The slot can be null, and then Unset is
        // grayed.
        kiv_var_scope *scope = chain.size() >= size_t(level) ? chain[size_t(level - 1)] : nullptr;
        kiv_iter it;
        for (kiv_entry *t = kiv_first_var(kiv_tool_paths(doc->project, entry), &it); t; t = kiv_next(&it)) {
            std::string name = kiv_name(t);
            // Only a variable in the selected scope itself counts; a setting inherited from an
            // outer scope leaves Unset grayed, as there is nothing to remove here.
            bool has = scope && kiv_find_var(scope, kiv_config_name(name.c_str()).c_str());
            GeneratedMenuItem tool{0, ToolEntryText(name, value_of(t)), false, {}};
            tool.popup.push_back({id, "Set", false, {}});
            tool.popup.push_back({id + 1, "Unset", !has, {}});
            DocMenu(*doc).entries.push_back({name, id});
            DocMenu(*doc).entries.push_back({name, id + 1});
            id += 2;
            project_tool_menu.popup.push_back(std::move(tool));
        }
    }
    // An unmoved id means no tool was added, whether the menu is inactive, there is no project or
    // its tool list is empty.
    if (id == project_tool_menu_base) {
        // A placeholder: a grayed "Tool" holding one empty entry.
        GeneratedMenuItem placeholder{0, "Tool", true, {{id, "", false, {}}}};
        project_tool_menu = {0, "T&ool Configuration", true, {std::move(placeholder)}};
    }
    if (doc) {
        DocToolMenu &m = DocMenu(*doc);
        // For two tools from 2002, id ends at 2006 and the range is 2002 to 2005. For the
        // placeholder the range is 2002 to 2001, which is empty, so its entry is never taken for a
        // command.
        m.last = id - 1;
        // Both front() calls rely on the placeholder above, which ensures an entry with a popup
        // even without tools.
        m.first = project_tool_menu.popup.front().popup.front().id;
    }
    Changed();
}

// Returns five slots, outermost first: project, variant, partition, file and one that stays null.
// Slots beyond the level, or without a selection, are null too, so callers must test a slot before
// searching it. Level 3 fills at most the first three.
std::vector<kiv_var_scope *> CToolMenus::ScopeChain(CKIVProjectDoc *doc, int level) const {
    std::vector<kiv_var_scope *> chain(5, nullptr);
    if (!doc || !doc->project) return chain;
    kiv_project *p = doc->project;
    chain[0] = kiv_project_scope(p);
    IProjectSelection *tree = doc->tree;
    if (!tree) return chain;
    auto scope = [](kiv_entry *e) { return e ? kiv_scope(e) : nullptr; };
    if (level == 4) {
        kiv_entry *file = tree->GetSelectedFile();
        chain[3] = scope(file);
        // The partition comes from the file itself, since at this level the selection is the file.
        chain[2] = file ? scope(kiv_file_partition(p, file)) : nullptr;
        chain[1] = scope(tree->GetSelectedFileVariant());
    } else if (level == 3) {
        chain[2] = scope(tree->GetSelectedPartition());
        chain[1] = scope(tree->GetSelectedPartitionVariant());
    } else if (level == 2) {
        chain[1] = scope(tree->GetSelectedVariant());
    }
    return chain;
}

// Sets or unsets a tool's configuration at one level. Unsetting needs no library; setting loads
// the tool, merges the outer settings, lets the tool show its configuration and stores the
// outcome, with a plain argument dialog as the fallback for levels 1 to 4.
void CToolMenus::ConfigureTool(const std::string &tool, const std::string &dll_path, int level, bool set) {
    CKIVProjectDoc *doc = GetActiveProjectDoc(app_);
    kiv_project *p = doc ? doc->project : nullptr;
    // Keeps level - 1 inside the chain wherever the level is above 0.
    level = std::clamp(level, 0, 4);
    std::string label = tool;
    if (p)
        if (kiv_entry *v = kiv_find(p, tool.c_str(), KIV_VARIABLE); v && kiv_value(v)) label = kiv_value(v);
    std::vector<kiv_var_scope *> chain = ScopeChain(doc, level);
    const std::string config = kiv_config_name(tool.c_str());
    auto update = [&] {
        if (doc) doc->UpdateAllViews(0);
    };

    if (!set) {
        if (level > 0 && p) {
            // The engine wants the chain up to the level, outermost first.
            std::vector<kiv_var_scope *> upto(chain.begin(), chain.begin() + level);
            upto.push_back(nullptr);
            // For level 3 this passes project, variant, partition and a closing null, with index 2
            // naming the partition as the scope to clear.
            kiv_unset_var(p, upto.data(), level - 1, config.c_str());
            update();
        }
        return;
    }

    tool_entry_table *table = kiv_load_tool(tool.c_str(), dll_path.empty() ? nullptr : dll_path.c_str());
    toolenv *env = nullptr;
    // Creating, configuring and deleting are required together, so an environment is never made
    // that could not be shown or released. The other table functions are optional and tested where
    // they are used.
    if (table && table->toolenv_new && table->configure && table->toolenv_delete) env = table->toolenv_new();
    if (!env) {
        // The argument dialog stores into a project scope, and level 0 has none, so here a message
        // is all that can be offered.
        if (level == 0) {
            app_.ui.MessageBox("Unable to graphically configure or locate a tool dll called " + tool +
                                   " with ZEL Project Manager compatible entry points.",
                               kAppName, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        CToolNotFoundDlg dlg(app_);
        dlg.tool = tool;
        dlg.scope = chain[size_t(level - 1)];
        if (dlg.scope)
            if (kiv_entry *v = kiv_find_var(dlg.scope, config.c_str())) dlg.arguments = value_of(v);
        app_.ui.RunDialog(dlg);
        update();
        return;
    }

    // The order decides which setting wins: outer values go in first and the level's own last. At
    // level 2 the calls are merge "*", merge the project's value, set_baseline, then merge the
    // variant's value, so the baseline is taken before the level's own setting is added.
    for (int i = 0; i <= level; ++i) {
        if (i == level && table->set_baseline) table->set_baseline(env);
        if (i == 0) {
            if (table->merge) table->merge(env, "*");
        } else if (kiv_var_scope *s = chain[size_t(i - 1)]) {
            if (kiv_entry *v = kiv_find_var(s, config.c_str()); v && kiv_value(v) && table->merge)
                table->merge(env, kiv_value(v));
        }
    }
    bool go = true;
    if (level == 0) {
        std::string text =
            "You are about to modify the global configuration of %s from the installation default values.\n"
            "This modification will affect all projects and will also alter the default behaviour of the tool "
            "when invoked from the command line.\n\n"
            "Tools can be configured on a per project basis via the context sensitive 'Tool configuration for "
            "...' entry in the Project menu.\n\n"
            "Are you sure want to modify the installation configuration for %s?";
        // Both "%s" places receive the same label, and No is the default button, so a stray Enter
        // does not change the installation.
        go = app_.ui.MessageBox(ReplaceAll(text, "%s", upper(label)), kAppName,
                                MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
    }
    app_.tool_configuring = 1;
    if (go) {
        void *parent = app_.main_frame.host ? app_.main_frame.host->MainWindowHandle() : nullptr;
        // A zero result stores nothing and leaves the existing configuration as it was.
        if (table->configure(env, parent) != 0) {
            if (level == 0) {
                // Zero means the save succeeded; a tool without this function is reported as a
                // failure too.
                if (!table->save_installation || table->save_installation(env) != 0)
                    app_.ui.MessageBox("Failed to save the installation configuration", kAppName,
                                       MB_OK | MB_ICONEXCLAMATION);
            } else if (p && table->serialise) {
                // The first call only asks for the size and the second fills the buffer. The
                // buffer has at least one byte, so a size of 0 still leaves a NUL to cut at and
                // gives an empty text. The size counts the terminator: "-O -g" needs 6 and is
                // stored as 5 characters.
                int32_t size = table->serialise(env, nullptr, 0);
                std::string text(size_t(std::max(size, 1)), '\0');
                if (size > 0) table->serialise(env, text.data(), size);
                text.resize(text.find('\0'));
                kiv_set_var(p, chain[size_t(level - 1)], 0xFFFFFFFFu, config.c_str(),
                            text.empty() ? nullptr : text.c_str(), 1);
            }
        }
    }
    app_.tool_configuring = 0;
    // The environment is released by the table that made it, also when the question was answered
    // No.
    table->toolenv_delete(env);
    update();
}

void CToolMenus::ConfigureFromConfigureMenu(int id) {
    auto it = std::find_if(tool_menu_items.begin(), tool_menu_items.end(), [id](auto &m) { return m.id == id; });
    if (it == tool_menu_items.end()) return;
    const std::string name = it->name;
    // For a listed tool the library path is the project's "path$" value followed directly by the
    // program: "/opt/cc/" and "ccdrv" give "/opt/cc/ccdrv". Without a project the path stays empty
    // and ConfigureTool passes null to the loader.
    if (name != "Other Tool" && name != "Tool") {
        std::string path;
        if (CKIVProjectDoc *doc = GetActiveProjectDoc(app_); doc && doc->project)
            path = project_value(doc->project, "path$" + name) +
                   program_of(kiv_find(doc->project, name.c_str(), KIV_VARIABLE), name);
        ConfigureTool(name, path, 0, true);
        return;
    }
    FileChoice choice;
    choice.caption = "Open";
    // The tool libraries here are shared objects.
    choice.filters = {{"Tool DLL (*.dll)", "*.so;*.dll"}, {"All Files (*.*)", "*.*"}};
    // The chosen file serves as both tool name and library path; cancelling does nothing.
    if (auto path = app_.ui.ChooseFile(choice)) ConfigureTool(*path, *path, 0, true);
}

void CToolMenus::ConfigureToolFromMenu(CKIVProjectDoc &doc, int id) {
    DocToolMenu &m = DocMenu(doc);
    auto it = std::find_if(m.entries.begin(), m.entries.end(), [id](auto &e) { return e.id == id; });
    if (it == m.entries.end() || !doc.project) return;
    const std::string tool = it->name;
    int level = 1;
    kiv_entry *variant = nullptr, *file = nullptr;
    if (IProjectSelection *tree = doc.tree) {
        // The narrowest selection wins: a file before a partition, a partition before a variant,
        // and the project when none is selected. These levels must agree with the slots ScopeChain
        // fills.
        if ((file = tree->GetSelectedFile())) {
            level = 4;
            variant = tree->GetSelectedFileVariant();
        } else if (tree->GetSelectedPartition()) {
            level = 3;
            variant = tree->GetSelectedPartitionVariant();
        } else if ((variant = tree->GetSelectedVariant())) {
            level = 2;
        }
    }
    std::string path = value_of(kiv_find_var_for(doc.project, variant, file, ("path$" + tool).c_str())) +
                       program_of(kiv_find_var_for(doc.project, variant, file, tool.c_str()), tool);
    // Pairs start on an even id, so an even one means Set and an odd one Unset.
    ConfigureTool(tool, path, level, (id & 1) == 0);
}

void CToolMenus::UpdateToolMenuEntry(CKIVProjectDoc &doc, CmdUI &ui) {
    // No engine call, and no configuring, while any build runs.
    if (doc.Building() || app_.build_in_progress) {
        ui.Enable(false);
        return;
    }
    // Set needs no existing variable; only Unset goes on to the lookup below.
    if ((ui.id & 1) == 0) {
        ui.Enable(true);
        return;
    }
    DocToolMenu &m = DocMenu(doc);
    auto it = std::find_if(m.entries.begin(), m.entries.end(), [&](auto &e) { return e.id == ui.id; });
    kiv_entry *entry = nullptr;
    int level = 1;
    GetToolMenuTitle(doc, &entry, &level);
    kiv_var_scope *scope =
        level == 1 ? (doc.project ? kiv_project_scope(doc.project) : nullptr) : (entry ? kiv_scope(entry) : nullptr);
    // The scope is taken from the present selection, not from the time the menu was built, so
    // Unset follows a changed selection. At level 1 the entry is ignored and the project's scope
    // is used.
    ui.Enable(it != m.entries.end() && scope && kiv_find_var(scope, kiv_config_name(it->name.c_str()).c_str()));
}

bool CToolMenus::OnUpdate(CmdUI &ui) {
    if (ui.id >= configure_first && ui.id <= configure_last) {
        ui.Enable(!app_.build_in_progress);
        return true;
    }
    if (CKIVProjectDoc *doc = GetActiveProjectDoc(app_)) {
        DocToolMenu &m = DocMenu(*doc);
        if (ui.id >= m.first && ui.id <= m.last) {
            UpdateToolMenuEntry(*doc, ui);
            return true;
        }
    }
    return false;
}

bool CToolMenus::OnCommand(int id) {
    if (id >= configure_first && id <= configure_last) {
        // During a build the command does nothing but is still reported as handled, so no other
        // handler receives it.
        if (!app_.build_in_progress) ConfigureFromConfigureMenu(id);
        return true;
    }
    if (CKIVProjectDoc *doc = GetActiveProjectDoc(app_)) {
        DocToolMenu &m = DocMenu(*doc);
        if (id >= m.first && id <= m.last) {
            // Runs the same check as the menu display, so a command that arrives during a build,
            // or an Unset with nothing to remove, is dropped even if the menu showed it enabled
            // earlier.
            CmdUI ui(id);
            UpdateToolMenuEntry(*doc, ui);
            if (ui.enabled) ConfigureToolFromMenu(*doc, id);
            return true;
        }
    }
    return false;
}

}  // namespace zel::tav
