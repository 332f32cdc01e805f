// Unpacks a bundled page: decodes the assets of the manifest, gives each a local address, writes the
// addresses into the page document and replaces this document with it. Runs once, when this outer
// document has been parsed (the data blocks follow this script).
(function () {
  'use strict';

  const FONT_MIME = /^(font\/|application\/font-|application\/x-font-|application\/vnd\.ms-fontobject)/i;
  const PLAIN_MIME = /^[a-z0-9.+_-]+\/[a-z0-9.+_-]+$/i;

  function setStatus(text) {
    const line = document.getElementById('__bundler_loading');
    if (line) line.textContent = text;
  }

  function block(type) {
    return document.querySelector('script[type="' + type + '"]');
  }

  // Script errors go to a red banner; resources that failed to load only to the console.
  function showError(event) {
    const target = event.target;
    if (!event.message && !event.error && target && target !== window && target.nodeType === 1) {
      console.warn('[bundle] resource failed to load:', target.tagName, target.src || target.href || '');
      return;
    }
    let banner = document.getElementById('__bundler_err');
    if (!banner) {
      banner = document.createElement('div');
      banner.id = '__bundler_err';
      banner.style.cssText =
        'position:fixed;left:12px;right:12px;bottom:12px;font:12px/1.4 monospace;color:#ff8a80;' +
        'background:#2a1215;padding:10px 14px;border-radius:8px;border:1px solid #5c2b2e;z-index:99999;' +
        'white-space:pre-wrap;max-height:40vh;overflow:auto';
      (document.body || document.documentElement).appendChild(banner);
    }
    let line = '[bundle] ' + (event.message || event.type);
    if (event.filename) line += ' (' + String(event.filename).slice(0, 60) + ':' + event.lineno + ')';
    banner.textContent += (banner.textContent ? '\n' : '') + line;
  }

  function decodeBase64(text) {
    // The native decoder where there is one: several megabytes of pictures in a few milliseconds.
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function encodeBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  async function gunzip(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Fonts get data addresses (some content-security policies refuse blob fonts), the rest blobs.
  async function localAddress(id, entry) {
    const mime = String(entry.mime || '');
    try {
      let bytes = decodeBase64(entry.data);
      if (entry.compressed) {
        if (typeof DecompressionStream === 'function') {
          bytes = await gunzip(bytes);
        } else {
          console.warn('DecompressionStream not available, asset ' + id + ' may not render');
        }
      }
      if (FONT_MIME.test(mime) && PLAIN_MIME.test(mime)) {
        return 'data:' + mime + ';base64,' + (entry.compressed ? encodeBase64(bytes) : entry.data);
      }
      return URL.createObjectURL(new Blob([bytes], { type: mime }));
    } catch (error) {
      console.error('Failed to decode asset ' + id + ':', error);
      return URL.createObjectURL(new Blob([], { type: mime }));
    }
  }

  function insertAfterHeadTag(html, markup) {
    const head = /<head(\s[^>]*)?>/i.exec(html);
    if (!head) return markup + html;
    const at = head.index + head[0].length;
    return html.slice(0, at) + markup + html.slice(at);
  }

  // Parsed scripts do not run: each is re-created in its place, one after another, in document order.
  async function runScripts() {
    for (const old of Array.from(document.querySelectorAll('script'))) {
      const fresh = document.createElement('script');
      for (const attribute of Array.from(old.attributes)) fresh.setAttribute(attribute.name, attribute.value);
      fresh.textContent = old.textContent;
      const done = fresh.hasAttribute('src')
        ? new Promise((resolve) => {
            fresh.onload = resolve;
            fresh.onerror = resolve;
          })
        : null;
      old.replaceWith(fresh);
      if (done) await done;
    }
  }

  // Reads the data blocks and gives back the page document with local addresses in it. The blocks'
  // text and the decoded bytes are referenced only from here, so they can be freed once the page is
  // swapped in (the assets live on in their blob and data addresses).
  async function pageDocument() {
    const manifestEl = block('__bundler/manifest');
    const templateEl = block('__bundler/template');
    if (!manifestEl || !templateEl) {
      setStatus('Error: missing bundle data');
      console.error('[bundler] Missing script tags — manifestEl:', !!manifestEl, 'templateEl:', !!templateEl);
      return null;
    }
    const manifest = JSON.parse(manifestEl.textContent);
    let template = JSON.parse(templateEl.textContent);
    const pageOrderEl = block('__bundler/page_order');
    JSON.parse(pageOrderEl ? pageOrderEl.textContent : '[]'); // reserved for nested pages; none here

    const ids = Object.keys(manifest);
    setStatus('Unpacking ' + ids.length + ' assets...');
    const addresses = {};
    await Promise.all(
      ids.map(async (id) => {
        addresses[id] = await localAddress(id, manifest[id]);
      }),
    );

    const externalEl = block('__bundler/ext_resources');
    const resources = {};
    for (const entry of JSON.parse(externalEl ? externalEl.textContent : '[]')) {
      if (entry && addresses[entry.uuid]) resources[entry.id] = addresses[entry.uuid];
    }

    setStatus('Rendering...');
    for (const id of ids) template = template.split(id).join(addresses[id]);
    const map = JSON.stringify(resources).split('</').join('<\\/');
    template = insertAfterHeadTag(template, '<script>window.__resources = ' + map + ';</' + 'script>');
    return new DOMParser().parseFromString(template, 'text/html');
  }

  async function unpack() {
    window.addEventListener('error', showError, true);
    const page = await pageDocument();
    if (!page) return;
    document.replaceChild(document.adoptNode(page.documentElement), document.documentElement);
    await runScripts();
  }

  document.addEventListener(
    'DOMContentLoaded',
    () => {
      unpack().catch((error) => {
        setStatus('Error unpacking: ' + (error && error.message));
        console.error('Bundle unpack error:', error);
      });
    },
    { once: true },
  );
})();
