// Keeps the page's few files so that it opens again without a network. Every file is fetched
// from the network first when there is one (a new build is seen at once), from the cache when
// there is none. Only this page's own files are kept; nothing else is fetched or sent.
// Everything it serves carries the two headers that make the page cross-origin isolated, which
// a plain static server does not send: only then may the page share memory with its workers,
// and filter() colour on threads.
const CACHE = 'shardallize';
const FILES = ['./', './index.html', './page.mjs', './shardallize.mjs', './shardallize.wasm',
               './shardallize-threads.mjs', './shardallize-threads.wasm',
               './shardallize-threads.worker.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

function isolated(response) {
  if (!response || response.type === 'opaque' || response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(request, copy));
        }
        return response;
      })
      .catch(() => caches.match(request, { ignoreSearch: true }))
      .then(isolated));
});
