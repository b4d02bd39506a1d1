/* A program written against the installed libvaqdic alone, in C99, which the
 * installed-tree test builds with pkg-config and holds against vaqdic:
 *   library_client find DB        UTF-8 queries on stdin, one a line; prints the missing ones
 *   library_client find1252 DB    the same with Windows-1252 bytes
 *   library_client walk DB lexicon|common [PREFIX]   the words, one a line
 *   library_client info DB        the fields of vaq_info, NAME VALUE a line
 * Exit status 0, or 2 with a message on an error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vaqdic.h>

static int fail(const char *what, int code) {
    fprintf(stderr, "library_client: %s: %s\n", what, vaq_strerror(code));
    return 2;
}

int main(int argc, char **argv) {
    vaq_db *db;
    vaq_error error;
    char line[4096];
    if (argc < 3) return fail("usage", VAQ_ERR_ARGUMENT);
    if (vaq_open(argv[2], 0, &db, &error) != VAQ_OK) {
        fprintf(stderr, "library_client: %s\n", error.message);
        return 2;
    }
    if (strcmp(argv[1], "find") == 0 || strcmp(argv[1], "find1252") == 0) {
        int utf8 = strcmp(argv[1], "find") == 0;
        while (fgets(line, sizeof line, stdin)) {
            size_t n = strcspn(line, "\r\n");
            int found;
            if (n == 0) continue; /* as vaqdic find skips a blank line */
            found = utf8 ? vaq_find_utf8(db, line, n) : vaq_find(db, line, n);
            if (found < 0) return fail("find", found);
            if (!found) printf("%.*s\n", (int)n, line);
        }
    } else if (strcmp(argv[1], "walk") == 0 && argc >= 4) {
        vaq_cursor cursor;
        const char *prefix = argc > 4 ? argv[4] : "";
        const char *word;
        size_t length;
        int status;
        int section = strcmp(argv[3], "common") == 0 ? VAQ_COMMON : VAQ_LEXICON;
        status = vaq_cursor_init(db, section, prefix, strlen(prefix), &cursor);
        if (status != VAQ_OK) return fail("cursor", status);
        while ((status = vaq_cursor_next(&cursor, &word, &length)) == 1) {
            fwrite(word, 1, length, stdout);
            putchar('\n');
        }
        if (status != 0) return fail("walk", status);
    } else if (strcmp(argv[1], "info") == 0) {
        vaq_info info;
        int status;
        memset(&info, 0, sizeof info);
        info.struct_size = sizeof info;
        status = vaq_get_info(db, &info);
        if (status != VAQ_OK) return fail("info", status);
        printf("size %llu\nversion %lu\nwords %lu\ncommon_words %lu\nnidxwds %lu\nlongest_word %lu\n"
               "longest_common_word %lu\nextended_ansi %d\n",
               (unsigned long long)info.file_size, (unsigned long)info.version, (unsigned long)info.words,
               (unsigned long)info.common_words, (unsigned long)info.index_keys, (unsigned long)info.longest_word,
               (unsigned long)info.longest_common_word, info.extended);
    } else {
        return fail(argv[1], VAQ_ERR_ARGUMENT);
    }
    vaq_close(db);
    return 0;
}
