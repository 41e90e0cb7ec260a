/*
 * Yields its declaration on the first inclusion only, through GUARDED_H.
 */
#ifndef GUARDED_H
#define GUARDED_H
int guarded_once;
#endif
