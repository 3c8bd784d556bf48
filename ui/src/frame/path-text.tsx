import { Fragment } from 'preact';

/** `text` with a place to break the line after every "/", so that a long
 *  path wraps between its folders instead of inside a folder's name. */
export function PathText({ text }: { text: string }) {
  const parts = text.split('/');
  return (
    <>
      {parts.map((part, i) =>
        i < parts.length - 1 ? (
          <Fragment key={i}>
            {part}/<wbr />
          </Fragment>
        ) : (
          part
        ),
      )}
    </>
  );
}
