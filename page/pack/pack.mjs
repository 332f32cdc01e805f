// Packs the staged page and its nine assets into one self-contained document:
//   node pack.mjs <staged page folder> <output file>
// Asset ids derive from the assets' bytes, and gzip carries no time stamp, so the same sources always
// give the same bundle.
import { readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { gzipSync } from 'node:zlib';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const SCRIPT = 'text/javascript';

// In manifest order. `ref` is how the page document names the file; `external` is the public
// address the template runtime would otherwise load it from.
export const ASSETS = [
  { file: 'TemplateRuntime.js', mime: SCRIPT, compressed: true, ref: 'TemplateRuntime.js' },
  {
    file: 'lib/react.production.min.js',
    mime: SCRIPT,
    compressed: true,
    external: 'https://unpkg.com/react@18.3.1/umd/react.production.min.js',
  },
  {
    file: 'lib/react-dom.production.min.js',
    mime: SCRIPT,
    compressed: true,
    external: 'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js',
  },
  ...['vietnamese', 'latin-ext', 'latin'].map((subset) => {
    const file = `fonts/vt323-${subset}-400-normal.woff2`;
    return { file, mime: 'font/woff2', compressed: false, ref: file };
  }),
  ...['background', 'button', 'knob'].map((name) => {
    const file = `pictures/${name}.png`;
    return { file, mime: 'image/png', compressed: false, ref: file };
  }),
];

// A name-based UUID (version 5 layout) of the asset's bytes.
function assetId(bytes) {
  const h = createHash('sha1').update('mavrisk-asset\0').update(bytes).digest();
  h[6] = (h[6] & 0x0f) | 0x50;
  h[8] = (h[8] & 0x3f) | 0x80;
  const hex = h.subarray(0, 16).toString('hex');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// JSON inside a script element: "</" (and "<!--") must not appear, or the text could leave the block.
function scriptSafeJson(value) {
  return JSON.stringify(value).split('</').join('<\\u002F').split('<!--').join('<\\u0021--');
}

const THUMBNAIL =
  '<svg viewBox="0 0 120 80" width="100%" height="100%" xmlns="http://www.w3.org/2000/svg">' +
  '<rect x="8" y="8" width="104" height="64" fill="none" stroke="#c87a3c" stroke-width="3"/>' +
  '<circle cx="40" cy="40" r="12" fill="none" stroke="#e8d9b8" stroke-width="3"/>' +
  '<line x1="40" y1="40" x2="40" y2="30" stroke="#e8d9b8" stroke-width="3"/>' +
  '<rect x="66" y="28" width="24" height="24" fill="#c87a3c"/></svg>';

export function pack(stageDir) {
  let template = readFileSync(join(stageDir, 'Mavrisk.page.html'), 'utf8');
  const manifest = {};
  const external = [];
  for (const asset of ASSETS) {
    const bytes = readFileSync(join(stageDir, asset.file));
    const id = assetId(bytes);
    const stored = asset.compressed ? gzipSync(bytes, { level: 9 }) : bytes;
    manifest[id] = { mime: asset.mime, compressed: asset.compressed, data: stored.toString('base64') };
    if (asset.external) external.push({ id: asset.external, uuid: id });
    if (asset.ref) {
      if (!template.includes(asset.ref)) throw new Error(`the page never references ${asset.ref}`);
      template = template.split(asset.ref).join(id);
    }
  }
  const loader = readFileSync(join(here, 'BundleLoader.js'), 'utf8');
  if (/<\/script|<!--/i.test(loader)) throw new Error('the loader would end its script element early');

  // Ids and data-block types take the page format's "__bundler" prefix; a script of such a type never runs.
  return [
    '<!DOCTYPE html>',
    '<html><head><meta charset="utf-8"><title>Bundled Page</title>',
    '<style>*{margin:0;padding:0;box-sizing:border-box}' +
      'body{background:#12303a;display:flex;align-items:center;justify-content:center;min-height:100vh;font-family:sans-serif}</style>',
    '</head><body>',
    '<noscript><style>#__bundler_loading{display:none}</style>' +
      '<div style="position:fixed;left:20px;bottom:20px;color:#e8d9b8;font:13px sans-serif">This page needs JavaScript to run.</div></noscript>',
    '<div id="__bundler_thumbnail" style="position:fixed;inset:0;width:100%;height:100%;background:#12303a;z-index:9999;' +
      'display:flex;align-items:center;justify-content:center">' +
      THUMBNAIL +
      '</div>',
    '<div id="__bundler_loading" style="position:fixed;right:20px;bottom:20px;font:13px/1.4 sans-serif;color:#666;background:#fff;' +
      'padding:8px 14px;border-radius:8px;box-shadow:0 1px 4px rgba(0,0,0,0.12);z-index:10000">Unpacking...</div>',
    '<script>' + loader + '</script>',
    '<script type="__bundler/manifest">' + scriptSafeJson(manifest) + '</script>',
    '<script type="__bundler/ext_resources">' + scriptSafeJson(external) + '</script>',
    // The format's list of nested pages: this page has none, but the block keeps the bundle in that format.
    '<script type="__bundler/page_order">[]</script>',
    '<script type="__bundler/template">' + scriptSafeJson(template) + '</script>',
    '</body></html>',
    '',
  ].join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [stageDir, output] = process.argv.slice(2);
  if (!stageDir || !output) {
    console.error('usage: node pack.mjs <staged page folder> <output file>');
    process.exit(2);
  }
  writeFileSync(output, pack(stageDir));
}
