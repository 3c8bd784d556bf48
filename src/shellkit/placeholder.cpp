namespace tw::shell {}
