// Keeps the page's few files so that it opens again without a network. Every file is fetched
// from the network first when there is one (a new build is seen at once), from the cache when
// there is none. Only this page's own files are kept; nothing else is fetched or sent.
const CACHE = 'shardallize';
const FILES = ['./', './index.html', './page.mjs', './shardallize.mjs', './shardallize.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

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
      .catch(() => caches.match(request, { ignoreSearch: true })));
});
