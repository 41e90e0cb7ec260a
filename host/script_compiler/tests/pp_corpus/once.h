/*
 * Yields its declaration once per translation unit, without a guard macro.
 */
#pragma once
int once_only;
