/* flat_xlsxwriter IN.csv OUT.xlsx: the reference writer of bench_cli. Reads a CSV without
 * quoted fields and writes its cells flat into one sheet with libxlsxwriter in constant-memory
 * mode: numeric fields as numbers, the others as strings. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xlsxwriter.h>

static void write_field(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const char* text) {
  char* end = NULL;
  double number = strtod(text, &end);
  if (*text != '\0' && end != NULL && *end == '\0')
    worksheet_write_number(sheet, row, col, number, NULL);
  else if (*text != '\0')
    worksheet_write_string(sheet, row, col, text, NULL);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: flat_xlsxwriter IN.csv OUT.xlsx\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "r");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
  lxw_workbook* book = workbook_new_opt(argv[2], &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Report");
  char line[4096];
  lxw_row_t row = 0;
  while (fgets(line, sizeof line, in)) {
    line[strcspn(line, "\r\n")] = '\0';
    lxw_col_t col = 0;
    for (char* field = strtok(line, ","); field; field = strtok(NULL, ","))
      write_field(sheet, row, col++, field);
    ++row;
  }
  fclose(in);
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}
