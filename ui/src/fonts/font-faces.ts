// The product font's rules as text, for documents that cannot use the page's
// stylesheet (the message frame). The URLs are those of the page's own font
// files, so a frame that may load from the page's origin finds them.
import fontFaces from './finlandica.css?inline';

export const productFontFaces: string = fontFaces;
