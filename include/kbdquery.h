/* Console input: each call reads one line from standard input after the
 * caller has printed its prompt. An empty line gives the default. */
#ifndef KBDQUERY_H
#define KBDQUERY_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Size of the character arrays that callers pass to getstrd. */
#define KBD_STRING_MAX 256

long long getdecd(long long default_value);
unsigned long long gethexd(unsigned long long default_value);
/* Copies at most KBD_STRING_MAX - 1 characters, NUL-terminated. */
int getstrd(char *buffer, const char *default_value);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
