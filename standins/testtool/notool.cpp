// A shared object that is no tool: it lacks the toolinit export.
extern "C" __attribute__((visibility("default"))) int not_a_tool(void) { return 1; }
