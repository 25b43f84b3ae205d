/* edfWriter: writes an EDF+ or BDF+ test file with EDFlib, an independent
 * writer, then reads the file back with EDFlib and dumps every signal's
 * digital samples.
 *
 *   edfWriter PLAN OUT DUMP
 *
 * PLAN is a text file of tab-separated lines:
 *   file  edf|bdf  RECORD_DURATION(10 us units)  RECORDS  ANNOTATION_SIGNALS  Y M D h m s  SUBSECOND(100 ns units)
 *   signal  LABEL  UNIT  PMIN  PMAX  DMIN  DMAX  SAMPLES_PER_RECORD
 *   annotation  ONSET(100 us units)  DURATION(100 us units, -1: none)  TEXT(UTF-8)
 * The "file" line comes first. Each signal's digital samples are its
 * digital minimum, its digital maximum, then pseudo-random numbers
 * between the two. DUMP receives, signal after signal, every sample as
 * EDFlib reads it back: 32-bit little-endian integers. Standard output
 * gets one line per signal, "samples LABEL COUNT". Exit status 0 on
 * success, 1 with a message on standard error otherwise. */

#include <edflib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_FIELDS 16
#define MAX_LINE 4096

static int fail(const char *what)
{
  fprintf(stderr, "edfWriter: %s\n", what);
  return 1;
}

/* Splits LINE in place at tabs (and the line end); returns the field count. */
static int split(char *line, char **fields)
{
  int n = 0;
  line[strcspn(line, "\r\n")] = '\0';
  fields[n++] = line;
  for (char *p = line; *p != '\0' && n < MAX_FIELDS; ++p) {
    if (*p == '\t') {
      *p = '\0';
      fields[n++] = p + 1;
    }
  }
  return n;
}

struct signal {
  char label[64], unit[64];
  double pmin, pmax;
  int dmin, dmax, perRecord;
};

int main(int argc, char **argv)
{
  if (argc != 4)
    return fail("usage: edfWriter PLAN OUT DUMP");
  FILE *plan = fopen(argv[1], "r");
  if (plan == NULL)
    return fail("cannot open the plan");

  char line[MAX_LINE], *f[MAX_FIELDS];
  struct signal sig[EDFLIB_MAXSIGNALS];
  int ns = 0, bdf = 0, duration = 100000, records = 0, annotationSignals = 1, subsecond = 0;
  int date[6] = {2000, 1, 1, 0, 0, 0};
  long long annotationOnset[256], annotationDuration[256];
  char annotationText[256][EDFLIB_MAX_ANNOTATION_LEN + 1];
  int annotations = 0;
  while (fgets(line, sizeof line, plan) != NULL) {
    int n = split(line, f);
    if (strcmp(f[0], "file") == 0 && n == 12) {
      bdf = strcmp(f[1], "bdf") == 0;
      duration = atoi(f[2]);
      records = atoi(f[3]);
      annotationSignals = atoi(f[4]);
      for (int k = 0; k < 6; ++k)
        date[k] = atoi(f[5 + k]);
      subsecond = atoi(f[11]);
    } else if (strcmp(f[0], "signal") == 0 && n == 8 && ns < EDFLIB_MAXSIGNALS) {
      struct signal *s = &sig[ns++];
      snprintf(s->label, sizeof s->label, "%s", f[1]);
      snprintf(s->unit, sizeof s->unit, "%s", f[2]);
      s->pmin = atof(f[3]);
      s->pmax = atof(f[4]);
      s->dmin = atoi(f[5]);
      s->dmax = atoi(f[6]);
      s->perRecord = atoi(f[7]);
    } else if (strcmp(f[0], "annotation") == 0 && n == 4 && annotations < 256) {
      annotationOnset[annotations] = atoll(f[1]);
      annotationDuration[annotations] = atoll(f[2]);
      snprintf(annotationText[annotations], sizeof annotationText[0], "%s", f[3]);
      ++annotations;
    } else if (n > 1 || f[0][0] != '\0') {
      fclose(plan);
      return fail("a plan line that is not file, signal or annotation with its fields");
    }
  }
  fclose(plan);

  int h = edfopen_file_writeonly(argv[2], bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, ns);
  if (h < 0)
    return fail("edfopen_file_writeonly failed");
  int bad = edf_set_datarecord_duration(h, duration) != 0 ||
            edf_set_number_of_annotation_signals(h, annotationSignals) != 0 ||
            edf_set_startdatetime(h, date[0], date[1], date[2], date[3], date[4], date[5]) != 0 ||
            edf_set_subsecond_starttime(h, subsecond) != 0;
  for (int s = 0; s < ns && !bad; ++s)
    bad = edf_set_samplefrequency(h, s, sig[s].perRecord) != 0 || edf_set_label(h, s, sig[s].label) != 0 ||
          edf_set_physical_dimension(h, s, sig[s].unit) != 0 ||
          edf_set_physical_minimum(h, s, sig[s].pmin) != 0 || edf_set_physical_maximum(h, s, sig[s].pmax) != 0 ||
          edf_set_digital_minimum(h, s, sig[s].dmin) != 0 || edf_set_digital_maximum(h, s, sig[s].dmax) != 0;
  if (bad) {
    edfclose_file(h);
    return fail("a file or signal parameter was refused");
  }

  /* The digital samples: minimum, maximum, then a linear congruential
   * sequence folded into the digital range. */
  int buf[1 << 16];
  unsigned int state = 12345u;
  long long index[EDFLIB_MAXSIGNALS] = {0};
  for (int r = 0; r < records; ++r) {
    for (int s = 0; s < ns; ++s) {
      long long span = (long long)sig[s].dmax - sig[s].dmin + 1;
      for (int i = 0; i < sig[s].perRecord; ++i, ++index[s]) {
        state = state * 1103515245u + 12345u;
        buf[i] = index[s] == 0 ? sig[s].dmin
               : index[s] == 1 ? sig[s].dmax
                               : (int)(sig[s].dmin + (long long)(state >> 4) % span);
      }
      if (edfwrite_digital_samples(h, buf) != 0) {
        edfclose_file(h);
        return fail("edfwrite_digital_samples failed");
      }
    }
  }
  for (int a = 0; a < annotations; ++a)
    if (edfwrite_annotation_utf8(h, annotationOnset[a], annotationDuration[a], annotationText[a]) != 0) {
      edfclose_file(h);
      return fail("edfwrite_annotation_utf8 failed");
    }
  if (edfclose_file(h) != 0)
    return fail("edfclose_file failed");

  /* Read back by EDFlib itself. */
  struct edf_hdr_struct *hdr = calloc(1, sizeof *hdr);
  if (hdr == NULL)
    return fail("out of memory");
  if (edfopen_file_readonly(argv[2], hdr, EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
    free(hdr);
    return fail("edfopen_file_readonly refused the file it wrote");
  }
  FILE *dump = fopen(argv[3], "wb");
  int status = dump == NULL;
  for (int s = 0; s < hdr->edfsignals && status == 0; ++s) {
    long long left = hdr->signalparam[s].smp_in_file;
    printf("samples %s %lld\n", hdr->signalparam[s].label, left);
    while (left > 0 && status == 0) {
      int n = left < (1 << 16) ? (int)left : (1 << 16);
      if (edfread_digital_samples(hdr->handle, s, n, buf) != n) {
        status = 1;
        break;
      }
      for (int i = 0; i < n; ++i) {
        unsigned int u = (unsigned int)buf[i];
        unsigned char b[4] = {u & 255u, (u >> 8) & 255u, (u >> 16) & 255u, (u >> 24) & 255u};
        status |= fwrite(b, 1, 4, dump) != 4;
      }
      left -= n;
    }
  }
  edfclose_file(hdr->handle);
  free(hdr);
  if (dump != NULL && fclose(dump) != 0)
    status = 1;
  return status ? fail("reading back or dumping the samples failed") : 0;
}
