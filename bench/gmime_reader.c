/* Reads a message file with GMime for the comparison with glp show --json:
 * g_mime_parser_construct_message, then every leaf part's content decoded
 * into a memory stream that is kept until the end, as glp keeps its text.
 * Prints the number of decoded bytes. Usage: gmime_reader FILE */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>

static gint64 decoded_bytes;

static void decode_part(GMimeObject *parent, GMimeObject *part, gpointer kept) {
    (void)parent;
    if (!GMIME_IS_PART(part)) return;
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
    if (content == NULL) return;
    GMimeStream *out = g_mime_stream_mem_new();
    decoded_bytes += g_mime_data_wrapper_write_to_stream(content, out);
    g_ptr_array_add(kept, out);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gmime_reader FILE\n");
        return 2;
    }
    g_mime_init();
    GMimeStream *stream = g_mime_stream_fs_open(argv[1], O_RDONLY, 0, NULL);
    if (stream == NULL) {
        fprintf(stderr, "gmime_reader: cannot open %s\n", argv[1]);
        return 1;
    }
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
    if (message == NULL) {
        fprintf(stderr, "gmime_reader: no message in %s\n", argv[1]);
        return 1;
    }
    GPtrArray *kept = g_ptr_array_new_with_free_func(g_object_unref);
    g_mime_message_foreach(message, decode_part, kept);
    printf("%" G_GINT64_FORMAT "\n", decoded_bytes);
    g_ptr_array_free(kept, TRUE);
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    g_mime_shutdown();
    return 0;
}
