/* A stand-in for the zlib shared library that exports every entry point the binding
   looks up except deflateParams, so the binding must refuse it. Nothing here is called. */
int deflateEnd(void* s) { (void)s; return -2; }
int deflate(void* s, int f) { (void)s; (void)f; return -2; }
int deflateInit_(void* s, int l, const char* v, int n) { (void)s; (void)l; (void)v; (void)n; return -2; }
int inflateEnd(void* s) { (void)s; return -2; }
int inflate(void* s, int f) { (void)s; (void)f; return -2; }
int inflateInit_(void* s, const char* v, int n) { (void)s; (void)v; (void)n; return -2; }
