// The page: a picture opened or dropped (the browser decodes it), the module's cell-size dialog
// on the canvas with the live preview in its main window, the filter with progress and Cancel,
// and the result to download as PNG or JPEG (the browser encodes it). Nothing is sent anywhere.
import { aboutBox, cellSizeDialog, filter } from './shardallize.mjs';

const $ = (id) => document.getElementById(id);
const screen = $('screen');
let picture = null;  // { image: ImageData, name }
let busy = null;     // the AbortController of what runs on the canvas or in the filter
let resultBlobUrl = null;

function say(text) {
  $('message').textContent = text || '';
}

async function open(file) {
  say('');
  try {
    const bitmap = await createImageBitmap(file);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    picture = { image: context.getImageData(0, 0, bitmap.width, bitmap.height), name: file.name };
    $('choose').disabled = false;
    $('done').hidden = true;
    $('chosen').textContent = `${file.name}: ${bitmap.width} x ${bitmap.height}`;
    await chooseAndFilter();
  } catch (error) {
    if (error.name !== 'AbortError') say(`${file.name}: cannot read the picture (${error.message})`);
  }
}

async function chooseAndFilter() {
  if (!picture || busy) return;
  busy = new AbortController();
  $('choose').disabled = true;
  let cell;
  try {
    cell = await cellSizeDialog(screen, picture.image, {
      cell: Number(localStorage.getItem('shardallize.cell')) || 10,
      caption: picture.name, signal: busy.signal,
    });
  } catch (error) {
    say(error.message);
  } finally {
    busy = null;
    $('choose').disabled = false;
  }
  if (cell) await run(cell);
}

async function run(cell) {
  localStorage.setItem('shardallize.cell', String(cell));
  busy = new AbortController();
  $('work').hidden = false;
  $('done').hidden = true;
  $('choose').disabled = true;
  $('progress').value = 0;
  try {
    const out = await filter(picture.image, {
      cell, signal: busy.signal,
      onProgress: (done, total) => { $('progress').value = total > 0 ? (1000 * done) / total : 0; },
    });
    show(out);
    say('');
  } catch (error) {
    say(error.name === 'AbortError' ? 'Cancelled: the picture is left as it was.' : error.message);
  } finally {
    busy = null;
    $('work').hidden = true;
    $('choose').disabled = false;
  }
}

let resultCanvas = null;
function show(image) {
  resultCanvas = document.createElement('canvas');
  resultCanvas.width = image.width;
  resultCanvas.height = image.height;
  resultCanvas.getContext('2d').putImageData(image, 0, 0);
  resultCanvas.toBlob((blob) => {
    if (resultBlobUrl) URL.revokeObjectURL(resultBlobUrl);
    resultBlobUrl = URL.createObjectURL(blob);
    $('result').src = resultBlobUrl;
    $('done').hidden = false;
    // Under the screen, which may fill a small window: brought into sight once it has its size.
    $('result').decode().then(() => $('done').scrollIntoView({ block: 'nearest' }), () => {});
  }, 'image/png');
}

function download(type, extension) {
  if (!resultCanvas) return;
  resultCanvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${(picture.name || 'picture').replace(/\.[^.]*$/, '')}-shards.${extension}`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }, type, 0.9);
}

$('open').addEventListener('change', (e) => e.target.files[0] && open(e.target.files[0]));
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files[0]) open(e.dataTransfer.files[0]);
});
$('choose').addEventListener('click', chooseAndFilter);
$('cancel').addEventListener('click', () => busy && busy.abort());
$('about').addEventListener('click', async () => {
  if (busy) return;
  busy = new AbortController();
  try {
    await aboutBox(screen, { signal: busy.signal });
  } catch (error) {
    say(error.message);
  } finally {
    busy = null;
  }
});
$('png').addEventListener('click', () => download('image/png', 'png'));
$('jpeg').addEventListener('click', () => download('image/jpeg', 'jpg'));

// The page's files kept for opening it again offline, served with the headers that let the
// filter colour on threads (where the browser allows a service worker: a secure origin such as
// localhost or https). Those headers count from the page's next load: the first time the worker
// takes the page over, the page is loaded once more, unless the person has begun to use it
// (it works meanwhile, on one thread), and never twice in a tab.
function settle() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return Promise.resolve();
  const registered = navigator.serviceWorker.register('./offline.js');
  const ONCE = 'shardallize.isolating';
  if (self.crossOriginIsolated || navigator.serviceWorker.controller || sessionStorage.getItem(ONCE)) {
    registered.catch(() => {});
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    let used = false;
    for (const name of ['pointerdown', 'keydown', 'dragenter'])
      addEventListener(name, () => { used = true; }, { capture: true, once: true });
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (used || picture || busy) return resolve();
      sessionStorage.setItem(ONCE, '1');
      location.reload();
    });
    // No take-over is coming: the worker failed to install, or is already active and leaves
    // this load alone (a reload that bypassed it).
    registered.then((registration) => {
      const coming = registration.installing || registration.waiting;
      if (!coming) return resolve();
      coming.addEventListener('statechange', () => coming.state === 'redundant' && resolve());
    }, resolve);
  });
}

// For the tests and for other scripts on the page.
window.shardallize = {
  filter, cellSizeDialog, aboutBox, open,
  get busy() { return busy; },
  picture: () => picture && picture.image,
  result: () => resultCanvas && resultCanvas.getContext('2d').getImageData(0, 0, resultCanvas.width, resultCanvas.height),
};
settle().then(() => { window.shardallizeReady = true; });
