// Template runtime of the Mavrisk page.
//
// Reads the page's <x-dc> template and its logic script (type "text/x-dc"), loads React and ReactDOM
// (from window.__resources when the page was unpacked from a bundle, else from their public
// addresses), and renders the template from the logic's render values on every state change.
// Its names (x-dc, DCLogic, sc-for, sc-camel-on-, helmet) are those of the page format the page was designed in.
(function () {
  'use strict';

  const REACT_URL = 'https://unpkg.com/react@18.3.1/umd/react.production.min.js';
  const REACT_DOM_URL = 'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js';

  // The raw template must never flash on screen, not even before React has loaded.
  const hideTemplate = document.createElement('style');
  hideTemplate.textContent = 'x-dc{display:none!important}';
  (document.head || document.documentElement).appendChild(hideTemplate);

  const NAME = '[A-Za-z_$][\\w$]*(?:\\.[A-Za-z_$][\\w$]*)*';
  const ONE_BINDING = new RegExp('^\\{\\{\\s*(' + NAME + ')\\s*\\}\\}$');
  const ANY_BINDING = new RegExp('\\{\\{\\s*(' + NAME + ')\\s*\\}\\}', 'g');
  // sc-camel-on-pointer-down="{{ f }}" sets onPointerDown: HTML lower-cases attribute names, so dashes mark capitals.
  const EVENT_PREFIX = 'sc-camel-on-';
  const REACT_ATTRIBUTE_NAMES = { class: 'className', for: 'htmlFor', tabindex: 'tabIndex' };

  function lookup(scope, dottedName) {
    let value = scope;
    for (const key of dottedName.split('.')) {
      if (value === null || value === undefined) return undefined;
      value = value[key];
    }
    return value;
  }

  function asText(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // A text with bindings becomes a function of the scope; a text without stays as it is.
  function compileText(text) {
    if (!text.includes('{{')) return text;
    return (scope) => text.replace(ANY_BINDING, (_, name) => asText(lookup(scope, name)));
  }

  // An attribute that is exactly one binding yields the value itself, so functions, objects and
  // numbers pass through untouched; undefined leaves the attribute out.
  function compileValue(text) {
    const whole = ONE_BINDING.exec(text.trim());
    if (whole) return (scope) => lookup(scope, whole[1]);
    const interpolated = compileText(text);
    return typeof interpolated === 'function' ? interpolated : () => interpolated;
  }

  function camelCase(dashed) {
    return dashed.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
  }

  // Splits "a:b;c:url(x;y)" on the semicolons that are outside brackets and quotes.
  function parseStyle(text) {
    const style = {};
    let depth = 0;
    let quote = '';
    let start = 0;
    const take = (end) => {
      const declaration = text.slice(start, end);
      const colon = declaration.indexOf(':');
      if (colon > 0) {
        const property = declaration.slice(0, colon).trim();
        const value = declaration.slice(colon + 1).trim();
        if (property && value) {
          // "-webkit-user-select" becomes "WebkitUserSelect"; custom properties keep their name.
          style[property.startsWith('--') ? property : camelCase(property)] = value;
        }
      }
      start = end + 1;
    };
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (quote) {
        if (c === quote) quote = '';
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (c === '(') {
        depth++;
      } else if (c === ')') {
        depth = Math.max(0, depth - 1);
      } else if (c === ';' && depth === 0) {
        take(i);
      }
    }
    take(text.length);
    return style;
  }

  function compileAttributes(element) {
    const attributes = [];
    for (const { name, value } of Array.from(element.attributes)) {
      let propName = REACT_ATTRIBUTE_NAMES[name] || name;
      if (name.startsWith(EVENT_PREFIX)) propName = 'on' + camelCase('-' + name.slice(EVENT_PREFIX.length));
      attributes.push({ propName, value: compileValue(value), isStyle: name === 'style' });
    }
    return attributes;
  }

  function compileNode(node) {
    if (node.nodeType === Node.TEXT_NODE) {
      return node.data.trim() === '' ? null : { text: compileText(node.data) };
    }
    if (node.nodeType !== Node.ELEMENT_NODE || node.localName === 'helmet') return null;
    // <sc-for list="{{ items }}" as="item"> repeats its children per item; dashed, it can never be a real element.
    if (node.localName === 'sc-for') {
      return {
        list: compileValue(node.getAttribute('list') || ''),
        as: node.getAttribute('as') || 'item',
        children: compileChildren(node),
      };
    }
    return { tag: node.localName, attributes: compileAttributes(node), children: compileChildren(node) };
  }

  function compileChildren(parent) {
    return Array.from(parent.childNodes).map(compileNode).filter(Boolean);
  }

  function renderNodes(React, nodes, scope) {
    const out = [];
    for (const node of nodes) {
      if ('text' in node) {
        out.push(typeof node.text === 'function' ? node.text(scope) : node.text);
      } else if ('list' in node) {
        const list = node.list(scope);
        if (!Array.isArray(list)) continue;
        list.forEach((item, index) => {
          const inner = Object.create(scope);
          inner[node.as] = item;
          out.push(React.createElement(React.Fragment, { key: index }, ...renderNodes(React, node.children, inner)));
        });
      } else {
        const props = {};
        for (const attribute of node.attributes) {
          const value = attribute.value(scope);
          if (value === undefined) continue;
          props[attribute.propName] = attribute.isStyle && typeof value === 'string' ? parseStyle(value) : value;
        }
        out.push(React.createElement(node.tag, props, ...renderNodes(React, node.children, scope)));
      }
    }
    return out;
  }

  // The base of the page's logic class, shaped like a React class component (props, state, setState, mount hooks).
  // State merges at once and every change renders the whole template (at once or before the next frame, see start()).
  class DCLogic {
    constructor(props) {
      this.props = props || {};
      this.state = {};
    }

    setState(update) {
      const partial = typeof update === 'function' ? update(this.state) : update;
      if (partial === null || partial === undefined) return;
      this.state = Object.assign({}, this.state, partial);
      if (this.__render) this.__render();
    }

    componentDidMount() {}

    componentWillUnmount() {}

    renderVals() {
      return {};
    }
  }

  // Children of <helmet> belong in the head, once: named after React Helmet, which does the same.
  function moveHelmet(template) {
    for (const helmet of Array.from(template.querySelectorAll('helmet'))) {
      for (const child of Array.from(helmet.childNodes)) document.head.appendChild(child);
      helmet.remove();
    }
  }

  function readProps(script) {
    const props = {};
    try {
      const declarations = JSON.parse(script.getAttribute('data-props') || '{}');
      for (const [name, declaration] of Object.entries(declarations)) {
        if (declaration && typeof declaration === 'object' && 'default' in declaration)
          props[name] = declaration.default;
      }
    } catch (error) {
      console.warn('[runtime] data-props is not valid JSON:', error);
    }
    return props;
  }

  function loadScript(url) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = (window.__resources && window.__resources[url]) || url;
      script.onload = resolve;
      script.onerror = () => reject(new Error('could not load ' + url));
      document.head.appendChild(script);
    });
  }

  function documentParsed() {
    if (document.readyState !== 'loading') return Promise.resolve();
    return new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true }));
  }

  async function start() {
    await documentParsed();
    // <x-dc>: the template (a dashed name is never a real element); text/x-dc: the logic, a type no browser runs.
    const template = document.querySelector('x-dc');
    const logicScript = document.querySelector('script[type="text/x-dc"][data-dc-script]');
    if (!template || !logicScript) {
      console.warn('[runtime] the page has no x-dc template or no logic script');
      return;
    }
    moveHelmet(template);
    const nodes = compileChildren(template);
    const props = readProps(logicScript);

    await loadScript(REACT_URL);
    await loadScript(REACT_DOM_URL);
    const React = window.React;
    const ReactDOM = window.ReactDOM;

    const Component = new Function('DCLogic', 'React', logicScript.textContent + '\n;return Component;')(
      DCLogic,
      React,
    );
    const logic = new Component(props);

    // The rendered page takes the template's place; the raw template would only duplicate its ids.
    const container = document.createElement('div');
    container.id = 'dc-root';
    template.replaceWith(container);
    const root = ReactDOM.createRoot(container);

    let mounted = true;
    let nextFrame = 0;
    const render = () => {
      if (nextFrame) cancelAnimationFrame(nextFrame);
      nextFrame = 0;
      if (!mounted) return;
      const scope = Object.assign(Object.create(null), logic.props, logic.renderVals());
      const tree = React.createElement(React.Fragment, null, ...renderNodes(React, nodes, scope));
      ReactDOM.flushSync(() => root.render(tree));
    };
    // A change made by an event handler renders at once: a gesture's commit is in the DOM when its
    // handler returns. Any other change (the host's values, hundreds a second under automation)
    // renders once before the next frame is painted: every painted frame is the same, without a
    // render, and its garbage, per value.
    logic.__render = () => {
      if (window.event) render();
      else if (!nextFrame) nextFrame = requestAnimationFrame(render);
    };
    render();
    performance.mark('dc-first-render');
    logic.componentDidMount();

    const unmount = () => {
      if (!mounted) return;
      logic.componentWillUnmount();
      mounted = false;
      root.unmount();
    };
    window.addEventListener('pagehide', unmount, { once: true });
    window.__dcRuntime = { logic, unmount };
  }

  start().catch((error) => console.error('[runtime] the page could not start:', error));
})();
