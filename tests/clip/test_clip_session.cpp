// sessions follow
