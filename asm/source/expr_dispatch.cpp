/*
 * Defines the shared service table, whose pointers start out null.
 */
#include "expr_dispatch.h"

ExprDispatch expr_dispatch;
