import { render } from 'preact';
import './bridge';
import { pageFor } from './page-choice';
import './styles.css';

const Page = pageFor(window.location.search);
render(<Page />, document.getElementById('root')!);
